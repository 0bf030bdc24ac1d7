// What crash reporting costs. The app without a crash-report address against
// the crash-reporting test build (quillvane-crash-reporting, made by
// scripts/test), the latter with the user's telemetry on and off: the asset
// table of each bundle, the scripts a page loads at start, and start-up to first
// paint. The three start-up cases take turns, run by run, so the machine's load
// falls on each alike; the fake crash-report service listens at the test
// build's address.
import path from 'node:path';
import { startFakeCrashReport } from '../tools/fake-crash-report/index.js';
import { appBinary } from '../tests/e2e/lib/app.js';
import { sleep } from '../tests/e2e/lib/wait.js';
import { measureBundle } from './assets.js';
import { startScene } from './lib/scene.js';
import { CRASH_PORT } from './lib/services.js';
import { round, summary } from './lib/stats.js';
import { quillvaneStarter, timeRun } from './startup.js';

const RUNS = 7;

const kib = (bytes) => round(bytes / 1024);

function bundleFigures(label, distDir) {
  const { entries, packed, raw, sum } = measureBundle(distDir);
  const scripts = entries.filter((e) => e.path.endsWith('.js'));
  const entryScript = scripts.find((e) => /^\/assets\/index-[\w-]+\.js$/.test(e.path));
  return {
    [`${label}: asset table packed KiB`]: kib(packed),
    [`${label}: raw KiB`]: kib(raw),
    [`${label}: scripts raw KiB (all / loaded at start)`]: `${kib(sum(scripts, 'raw'))} / ${kib(entryScript?.raw ?? 0)}`,
  };
}

// The test build with a crash-report address: QUILLVANE_CRASH_BIN, or quillvane-crash-reporting beside the app.
export const crashReportingBinary = () =>
  path.resolve(process.env.QUILLVANE_CRASH_BIN || path.join(path.dirname(appBinary()), 'quillvane-crash-reporting'));

export async function measureCrashReportingCost() {
  const plainBinary = appBinary();
  const crashBinary = crashReportingBinary();
  const buildDir = process.env.QUILLVANE_BUILD_DIR || path.dirname(plainBinary);
  const cases = {
    'no crash-report address': { binary: plainBinary },
    'address, telemetry off': { binary: crashBinary, config: '{ "telemetry": false }' },
    'address, telemetry on': { binary: crashBinary },
  };

  const assets = {
    name: 'crash reporting: asset table',
    figures: {
      ...bundleFigures('without', path.join(buildDir, 'ui-dist')),
      ...bundleFigures('with', path.join(buildDir, 'ui-dist-crash-reporting')),
    },
    note: 'Brotli as the build packs it; the client chunk is fetched only when crash reporting starts',
  };

  const scene = await startScene(5);
  const crash = await startFakeCrashReport({ port: CRASH_PORT });
  const runs = Object.fromEntries(Object.keys(cases).map((name) => [name, []]));
  try {
    for (let i = 0; i < RUNS; i += 1) {
      for (const [name, options] of Object.entries(cases)) {
        runs[name].push(await timeRun(quillvaneStarter(options), 'crash-reporting'));
        await sleep(500);
      }
    }
  } finally {
    await crash.close();
    await scene.close();
  }
  // The page's own part, navigation start to first paint, is where loading and
  // starting the client would show; the process start adds the shell's and
  // WebKit's start-up, the same for every case.
  const toPaint = (name) => runs[name].map((run) => run.paint);
  const inPage = (name) => runs[name].map((run) => run.paint - run.navigation);
  const reference = 'no crash-report address';
  const figures = {};
  for (const name of Object.keys(cases)) {
    const total = summary(toPaint(name));
    const page = summary(inPage(name));
    figures[`${name}: process start -> first paint, median ms (min / max)`] = `${round(total.median)} (${round(total.min)} / ${round(total.max)})`;
    figures[`${name}: navigation start -> first paint, median ms (min / max)`] = `${round(page.median)} (${round(page.min)} / ${round(page.max)})`;
    figures[`${name}: medians over the no-address medians (process / page)`] =
      `${round(total.median / summary(toPaint(reference)).median, 2)} / ${round(page.median / summary(inPage(reference)).median, 2)}`;
  }
  return [
    assets,
    {
      name: 'crash reporting: start-up to first paint (fresh home)',
      figures,
      note: `${RUNS} runs per case, taking turns; process start from /proc (10 ms resolution); envelopes received by the fake: ${crash.requests().length}`,
    },
  ];
}
