// Start-up to first paint: from the app process's start to the overlay page's
// first contentful paint (the page root gets its first content; the page
// itself holds only an empty root until then).
import { sleep, waitFor } from '../tests/e2e/lib/wait.js';
import { startOverlayApp } from '../tests/e2e/lib/discord-app.js';
import { processStartEpochMs } from './lib/proc-tree.js';
import { freshHome, startScene } from './lib/scene.js';
import { round, summary } from './lib/stats.js';

const RUNS = 5;

const READ_TIMING = `
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  const navigation = performance.getEntriesByType('navigation')[0];
  if (paint === undefined || document.getElementById('root').childElementCount === 0) return null;
  return { timeOrigin: performance.timeOrigin, firstContentfulPaint: paint.startTime, domContentLoaded: navigation.domContentLoadedEventEnd };
`;

export async function measureStartup() {
  const scene = await startScene(5);
  const toPaint = [];
  const toNavigation = [];
  try {
    for (let i = 0; i < RUNS; i += 1) {
      const sandbox = freshHome('startup');
      const run = await startOverlayApp(sandbox);
      try {
        const started = processStartEpochMs(run.appPid);
        const timing = await waitFor(() => run.session.execute(run.pages.main, READ_TIMING), {
          timeout: 15000,
          message: 'the first contentful paint',
        });
        toNavigation.push(timing.timeOrigin - started);
        toPaint.push(timing.timeOrigin + timing.firstContentfulPaint - started);
      } finally {
        await run.close();
        sandbox.remove();
      }
      await sleep(500);
    }
  } finally {
    await scene.close();
  }
  const paint = summary(toPaint);
  const navigation = summary(toNavigation);
  return {
    name: 'start-up to first paint (fresh home)',
    figures: {
      runs: paint.n,
      'process start -> first contentful paint, median ms': round(paint.median),
      'min ms': round(paint.min),
      'max ms': round(paint.max),
      'process start -> page navigation start, median ms': round(navigation.median),
    },
    note: 'app started by WebKitWebDriver with --automation; process start read from /proc (10 ms resolution)',
  };
}
