// Time from a SPEAKING_START frame leaving the fake Discord to the frame that
// carries the lit ring (the first animation frame after the ring's DOM change),
// while a 25-member channel speaks at 100 events/s.
import { GREEN } from '../tests/e2e/lib/discord-overlay.js';
import { sleep, waitFor } from '../tests/e2e/lib/wait.js';
import { startOverlayApp } from '../tests/e2e/lib/discord-app.js';
import { startReferenceWithWebDriver } from './lib/reference.js';
import { freshHome, startScene, waitForFollowedChannel } from './lib/scene.js';
import { EVENTS_PER_SECOND, speakFor } from './lib/speaking.js';
import { loadAverages } from './lib/proc-tree.js';
import { round, summary } from './lib/stats.js';
import { onFreshXServer } from './lib/xserver.js';

const CHANNEL_SIZE = 25;
const WARM_UP_MS = 2000;
const MEASURED_MS = 10000;

// In the page: whenever a ring turns green, note (member name, time of the next
// animation frame). Rings are found by their slot; a ring's member by its name pill.
const WATCH_RINGS = `
  const [green] = arguments;
  const root = document.getElementById('root');
  if (root.querySelectorAll('[data-slot="ring"]').length === 0) return false;
  window.__ringFrames = [];
  const lit = new WeakMap();
  const nameOf = (ring) => ring.parentElement?.querySelector('[data-slot="pill"] span')?.textContent ?? null;
  new MutationObserver((records) => {
    const rings = new Set();
    for (const record of records) {
      if (record.type === 'attributes') {
        if (record.target.dataset?.slot === 'ring') rings.add(record.target);
      } else {
        for (const node of record.addedNodes) {
          if (node.nodeType === 1) node.querySelectorAll('[data-slot="ring"]').forEach((ring) => rings.add(ring));
        }
      }
    }
    const names = [];
    for (const ring of rings) {
      const nowLit = getComputedStyle(ring).borderTopColor === green;
      if (nowLit && !lit.get(ring)) names.push(nameOf(ring));
      lit.set(ring, nowLit);
    }
    if (names.length > 0) {
      requestAnimationFrame(() => {
        const at = performance.timeOrigin + performance.now();
        for (const name of names) window.__ringFrames.push([name, at]);
      });
    }
  }).observe(root, { attributes: true, attributeFilter: ['class'], childList: true, subtree: true });
  return true;
`;

// Waits until no ring has lit for a second (at most a minute).
async function settled(run) {
  let count = -1;
  for (let waited = 0; waited < 60000; waited += 1000) {
    const now = await run.session.execute(run.pages.main, 'return window.__ringFrames.length;');
    if (now === count) return;
    count = now;
    await sleep(1000);
  }
}

// Pairs each member's SPEAKING_START frames with that member's lit-ring frames, in order.
function latencies(starts, frames, nickOf) {
  const framesByName = new Map();
  for (const [name, at] of frames) {
    if (!framesByName.has(name)) framesByName.set(name, []);
    framesByName.get(name).push(at);
  }
  const startsByName = new Map();
  for (const record of starts) {
    const name = nickOf.get(record.frame.data.user_id);
    if (!startsByName.has(name)) startsByName.set(name, []);
    startsByName.get(name).push(record.at);
  }
  const values = [];
  let unmatched = 0;
  for (const [name, sent] of startsByName) {
    const painted = framesByName.get(name) ?? [];
    sent.forEach((at, i) => (i < painted.length ? values.push(painted[i] - at) : (unmatched += 1)));
  }
  return { values, unmatched };
}

// The floor of the figure: in the two-view reference under WebDriver, its page
// lighting rings EVENTS_PER_SECOND times a second from its own timers, the time
// from each ring's class change to the next animation frame. No connection,
// bridge or React: what waiting for the next frame alone costs.
async function measureReferenceChangeToFrame() {
  const sandbox = freshHome('latency-reference');
  const reference = await startReferenceWithWebDriver(sandbox, { ringChanges: EVENTS_PER_SECOND }).catch((error) => {
    sandbox.remove();
    throw error;
  });
  try {
    await sleep(WARM_UP_MS);
    await reference.session.execute(reference.handle, 'window.__changeToFrame.length = 0;');
    await sleep(MEASURED_MS);
    const values = await reference.session.execute(reference.handle, 'return window.__changeToFrame;');
    if (values.length === 0) throw new Error('the reference page lit no ring');
    return summary(values);
  } finally {
    await reference.close();
    sandbox.remove();
  }
}

async function measureApp() {
  const scene = await startScene(CHANNEL_SIZE);
  const sandbox = freshHome('latency');
  const run = await startOverlayApp(sandbox).catch(async (error) => {
    await scene.close();
    sandbox.remove();
    throw error;
  });
  try {
    const { discord, members } = scene;
    const connection = await waitForFollowedChannel(discord, run.appPid);
    await waitFor(() => run.session.execute(run.pages.main, WATCH_RINGS, [GREEN]), {
      timeout: 15000,
      message: 'the member rows',
    });
    await speakFor(discord, members, connection, { ms: WARM_UP_MS });
    // An app that fell behind is still lighting warm-up rings: let it catch up first.
    await settled(run);
    await run.session.execute(run.pages.main, 'window.__ringFrames.length = 0;');

    const since = discord.lastSeq();
    const load = await speakFor(discord, members, connection, { ms: MEASURED_MS });
    await settled(run);
    const frames = await run.session.execute(run.pages.main, 'return window.__ringFrames;');
    const starts = discord.sentFrames({ connection, after: since }).filter((r) => r.frame?.evt === 'SPEAKING_START');
    const nickOf = new Map(members.map((m) => [m.user.id, m.nick]));
    const { values, unmatched } = latencies(starts, frames, nickOf);
    if (values.length === 0) throw new Error('no lit ring was seen');
    return { s: summary(values), unmatched, load };
  } finally {
    await run.close();
    await scene.close();
    sandbox.remove();
  }
}

export async function measureLatency() {
  const loadAtStart = loadAverages();
  const { s, unmatched, load } = await onFreshXServer(measureApp);
  const floor = await onFreshXServer(measureReferenceChangeToFrame);
  const loadAtEnd = loadAverages();
  return {
    name: `speaking frame sent -> next frame with the lit ring (${CHANNEL_SIZE}-member channel, ${EVENTS_PER_SECOND} events/s)`,
    figures: {
      'p99 ms': round(s.p99),
      'median ms': round(s.median),
      'p95 ms': round(s.p95),
      'max ms': round(s.max),
      'starts measured': s.n,
      'starts without a lit ring': unmatched,
      'reference: ring class change -> next frame p99 ms': round(floor.p99),
      'reference: ring class change -> next frame median ms': round(floor.median),
      'reference: rings lit': floor.n,
      'p99 app / reference': round(s.p99 / floor.p99, 3),
      'load average (1 min) at start': loadAtStart.one,
      'load average (1 min) at end': loadAtEnd.one,
    },
    note: `${load.sent} events in ${MEASURED_MS / 1000} s after ${WARM_UP_MS / 1000} s of warm-up; app under WebDriver; page clock ~1 ms resolution; the reference's page changes its rings from its own timers, also under WebDriver; each program on an X server of its own`,
  };
}
