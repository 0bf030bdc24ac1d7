// Time from a SPEAKING_START frame leaving the fake Discord to the speaking
// ring being painted in the overlay page of the real app.
import { GREEN } from '../tests/e2e/lib/discord-overlay.js';
import { sleep, waitFor } from '../tests/e2e/lib/wait.js';
import { startOverlayApp } from '../tests/e2e/lib/discord-app.js';
import { freshHome, startScene, waitForFollowedChannel } from './lib/scene.js';
import { round, summary } from './lib/stats.js';

const WARM_UP = 5;
const MEASURED = 50;

// In the page: watch the speaker's ring; when it turns green, note the time
// two animation frames later, when the frame holding the change has been painted.
const WATCH_RING = `
  const [name, green] = arguments;
  window.__ringPaints = [];
  let lit = false;
  const ringOf = () => [...document.querySelectorAll('[data-slot="ring"]')]
    .find((ring) => ring.parentElement.querySelector('[data-slot="pill"] span')?.textContent === name);
  if (ringOf() === undefined) return false;
  new MutationObserver(() => {
    const ring = ringOf();
    const nowLit = ring !== undefined && getComputedStyle(ring).borderTopColor === green;
    if (nowLit && !lit) {
      requestAnimationFrame(() => requestAnimationFrame(() => window.__ringPaints.push(performance.timeOrigin + performance.now())));
    }
    lit = nowLit;
  }).observe(document.getElementById('root'), { attributes: true, childList: true, subtree: true });
  return true;
`;

export async function measureLatency() {
  const scene = await startScene(5);
  const sandbox = freshHome('latency');
  const run = await startOverlayApp(sandbox).catch(async (error) => {
    await scene.close();
    sandbox.remove();
    throw error;
  });
  try {
    const { discord } = scene;
    const connection = await waitForFollowedChannel(discord, run.appPid);
    const speaker = scene.members[0];
    await waitFor(() => run.session.execute(run.pages.main, WATCH_RING, [speaker.nick, GREEN]), {
      timeout: 15000,
      message: "the speaker's row",
    });

    const latencies = [];
    for (let i = 0; i < WARM_UP + MEASURED; i += 1) {
      const since = discord.lastSeq();
      discord.setSpeaking(speaker.user.id, true);
      const sent = discord.sentFrames({ connection, after: since }).find((r) => r.frame?.evt === 'SPEAKING_START');
      await sleep(150);
      const painted = await waitFor(
        async () => {
          const paints = await run.session.execute(run.pages.main, 'return window.__ringPaints;');
          return paints.length === i + 1 ? paints[i] : undefined;
        },
        { timeout: 5000, interval: 20, message: `the ring painted for event ${i + 1}` },
      );
      if (i >= WARM_UP) latencies.push(painted - sent.at);
      discord.setSpeaking(speaker.user.id, false);
      await sleep(100);
    }
    const s = summary(latencies);
    return {
      name: 'speaking frame sent -> ring painted',
      figures: {
        events: s.n,
        'median ms': round(s.median),
        'p95 ms': round(s.p95),
        'min ms': round(s.min),
        'max ms': round(s.max),
      },
      note: `after ${WARM_UP} warm-up events; app under WebDriver; page clock has ~1 ms resolution`,
    };
  } finally {
    await run.close();
    await scene.close();
    sandbox.remove();
  }
}
