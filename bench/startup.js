// Start-up to first paint: from the process's start to the overlay page's
// first contentful paint (the page root gets its first content; the page
// itself holds only an empty root until then), against the one-view reference
// program measured the same way, runs taken in turn. A third program in each
// turn is the reference serving a copy of the app's overlay as a static
// document: the overlay's content without any script, so the figures split
// what the content costs from what the page's script costs. A fourth is the
// reference serving the React floor page: the same content rendered by React
// alone, so the script's part splits into what React itself costs on this
// stack and what the app's own code adds.
//
// The page's paint stamp is not when its pixels reach the screen: the first
// composited frame still has to be made and copied to the window, and pages
// whose content comes from script get their stamp at another point of that
// work than pages parsed with their content. So every run is also timed from
// process start to the first frame with content in its window, read from the
// program's X server by a watcher (lib/first-content.js), the same way for
// every program and without any change to them.
//
// The driver's requests reach the pages while they load, which can move the
// point where WebKit builds a page's first frame (see the README), so each
// round also starts the app, the reference and the React floor as a user
// does, without WebDriver, and times them to the first frame on screen.
import fs from 'node:fs';
import path from 'node:path';
import { sleep, waitFor, withTimeout } from '../tests/e2e/lib/wait.js';
import { startApp } from '../tests/e2e/lib/app.js';
import { startOverlayApp } from '../tests/e2e/lib/discord-app.js';
import { watchFirstContent } from './lib/first-content.js';
import { overlayAtFirstPaint, writeStaticOverlay } from './lib/overlay-copy.js';
import { loadAverages, processStartEpochMs } from './lib/proc-tree.js';
import { makeReactFloor } from './lib/react-floor.js';
import { startReference as startReferenceDirectly, startReferenceWithWebDriver } from './lib/reference.js';
import { freshHome, startScene } from './lib/scene.js';
import { round, summary } from './lib/stats.js';
import { onFreshXServer } from './lib/xserver.js';

const RUNS = 5;

// A summary's median, min and max as three figures.
function spread(label, { median, min, max }) {
  return { [`${label} median ms`]: round(median), [`${label} min ms`]: round(min), [`${label} max ms`]: round(max) };
}

// Times to the screen of the app, the reference and the React floor: each one's
// median, min and max, and the ratios of their medians.
function onScreenFigures(label, { app, reference, floor }) {
  return {
    ...spread(`${label}: app`, app),
    ...spread(`${label}: reference`, reference),
    ...spread(`${label}: React floor`, floor),
    [`${label}: ratio app / reference (medians)`]: round(app.median / reference.median, 3),
    [`${label}: ratio app / React floor (medians)`]: round(app.median / floor.median, 3),
    [`${label}: ratio React floor / reference (medians)`]: round(floor.median / reference.median, 3),
  };
}

const READ_TIMING = `
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  if (paint === undefined || document.getElementById('root').childElementCount === 0) return null;
  const navigation = performance.getEntriesByType('navigation')[0];
  return { timeOrigin: performance.timeOrigin, firstContentfulPaint: paint.startTime, domContentLoaded: navigation.domContentLoadedEventStart };
`;

// Process start -> first contentful paint, -> navigation start and -> the
// first frame with content on screen (the watcher's damage time), of one run
// on an X server of its own. The watcher follows the X server from before the
// program starts. `start(sandbox)` gives {pid, execute(script), close()}; a run
// started without WebDriver has no `execute` and is timed to the screen only.
export function timeRun(start, name) {
  return onFreshXServer(async () => {
    const watcher = await watchFirstContent();
    const sandbox = freshHome(name);
    try {
      const run = await start(sandbox);
      try {
        const started = processStartEpochMs(run.pid);
        const timing =
          run.execute === undefined
            ? null
            : await waitFor(() => run.execute(READ_TIMING), { timeout: 15000, message: 'the first contentful paint' });
        const shown = await withTimeout(watcher.content, 15000, 'the first frame with content on screen');
        const screen = { onScreen: shown.at - started, window: `${shown.width}x${shown.height}` };
        if (timing === null) return screen;
        return {
          paint: timing.timeOrigin + timing.firstContentfulPaint - started,
          navigation: timing.timeOrigin - started,
          documentLoaded: timing.domContentLoaded,
          ...screen,
        };
      } finally {
        await run.close();
      }
    } finally {
      await watcher.stop();
      sandbox.remove();
    }
  });
}

// Starts as a user does, without WebDriver.
const startPlainApp = (sandbox) => {
  const app = startApp(sandbox);
  return { pid: app.pid, close: () => app.kill() };
};
const plainReferenceStarter = (options) => (sandbox) => {
  const reference = startReferenceDirectly(sandbox, 1, options);
  return { pid: reference.pid, close: () => reference.stop() };
};

// Starts `binary` (QUILLVANE_BIN by default) with `config` as its config.json (none when undefined).
export const quillvaneStarter =
  ({ binary, config } = {}) =>
  async (sandbox) => {
    if (config !== undefined) sandbox.writeConfigFile('config.json', config);
    const run = await startOverlayApp(sandbox, { binary });
    return { pid: run.appPid, execute: (script) => run.session.execute(run.pages.main, script), close: run.close };
  };

const startQuillvane = quillvaneStarter();

const referenceStarter =
  (options = {}) =>
  async (sandbox) => {
    const run = await startReferenceWithWebDriver(sandbox, options);
    return { pid: run.pid, execute: (script) => run.session.execute(run.handle, script), close: run.close };
  };

const startReference = referenceStarter();

export async function measureStartup() {
  const loadAtStart = loadAverages();
  const scene = await startScene(5);
  const copyFolder = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'quillvane-bench-overlay-'));
  const staticCopy = path.join(copyFolder, 'overlay.html');
  const floorPage = path.join(copyFolder, 'react-floor.html');
  const app = [];
  const reference = [];
  const overlayCopy = [];
  const floor = [];
  const plain = { app: [], reference: [], floor: [] };
  let floorScriptBytes;
  try {
    const copy = await overlayAtFirstPaint(scene.discord);
    writeStaticOverlay(staticCopy, copy);
    floorScriptBytes = await makeReactFloor(floorPage, copy);
    const startOverlayCopy = referenceStarter({ pageFile: staticCopy });
    const startFloor = referenceStarter({ pageFile: floorPage });
    for (let i = 0; i < RUNS; i += 1) {
      app.push(await timeRun(startQuillvane, 'startup'));
      await sleep(500);
      reference.push(await timeRun(startReference, 'startup-reference'));
      await sleep(500);
      overlayCopy.push(await timeRun(startOverlayCopy, 'startup-overlay-copy'));
      await sleep(500);
      floor.push(await timeRun(startFloor, 'startup-react-floor'));
      await sleep(500);
      plain.app.push(await timeRun(startPlainApp, 'startup-plain'));
      await sleep(500);
      plain.reference.push(await timeRun(plainReferenceStarter({}), 'startup-plain-reference'));
      await sleep(500);
      plain.floor.push(await timeRun(plainReferenceStarter({ pageFile: floorPage }), 'startup-plain-react-floor'));
      await sleep(500);
    }
  } finally {
    await scene.close();
    fs.rmSync(copyFolder, { recursive: true, force: true });
  }
  const loadAtEnd = loadAverages();
  const appPaint = summary(app.map((r) => r.paint));
  const referencePaint = summary(reference.map((r) => r.paint));
  const floorPaint = summary(floor.map((r) => r.paint));
  const onScreen = (runs) => summary(runs.map((r) => r.onScreen));
  const appShown = onScreen(app);
  const referenceShown = onScreen(reference);
  const copyShown = onScreen(overlayCopy);
  const floorShown = onScreen(floor);
  const paintToScreen = (runs) => round(summary(runs.map((r) => r.onScreen - r.paint)).median);
  return {
    name: 'start-up to first contentful paint and to the first frame on screen (fresh home), against the one-view reference',
    figures: {
      runs: appPaint.n,
      ...spread('app', appPaint),
      ...spread('reference', referencePaint),
      'ratio app / reference (medians)': round(appPaint.median / referencePaint.median, 3),
      'app process start -> navigation start, median ms': round(summary(app.map((r) => r.navigation)).median),
      'reference process start -> navigation start, median ms': round(summary(reference.map((r) => r.navigation)).median),
      'app navigation start -> first paint, median ms': round(summary(app.map((r) => r.paint - r.navigation)).median),
      'reference navigation start -> first paint, median ms': round(summary(reference.map((r) => r.paint - r.navigation)).median),
      'app navigation start -> DOMContentLoaded (document and module script fetched, compiled and run), median ms': round(
        summary(app.map((r) => r.documentLoaded)).median,
      ),
      'reference navigation start -> DOMContentLoaded, median ms': round(summary(reference.map((r) => r.documentLoaded)).median),
      'reference with a static copy of the overlay, median ms': round(summary(overlayCopy.map((r) => r.paint)).median),
      'reference with a static copy of the overlay, navigation start -> first paint, median ms': round(
        summary(overlayCopy.map((r) => r.paint - r.navigation)).median,
      ),
      'ratio static overlay copy / reference (medians)': round(summary(overlayCopy.map((r) => r.paint)).median / referencePaint.median, 3),
      ...spread('React floor', floorPaint),
      'React floor navigation start -> first paint, median ms': round(summary(floor.map((r) => r.paint - r.navigation)).median),
      'React floor navigation start -> DOMContentLoaded, median ms': round(summary(floor.map((r) => r.documentLoaded)).median),
      'React floor module KiB (minified)': round(floorScriptBytes / 1024),
      'ratio app / React floor (medians)': round(appPaint.median / floorPaint.median, 3),
      'ratio React floor / reference (medians)': round(floorPaint.median / referencePaint.median, 3),
      ...onScreenFigures('on screen', { app: appShown, reference: referenceShown, floor: floorShown }),
      ...spread('on screen: reference with a static copy of the overlay', copyShown),
      'on screen: ratio static overlay copy / reference (medians)': round(copyShown.median / referenceShown.median, 3),
      'first contentful paint -> on screen, median ms: app': paintToScreen(app),
      'first contentful paint -> on screen, median ms: reference': paintToScreen(reference),
      'first contentful paint -> on screen, median ms: static overlay copy': paintToScreen(overlayCopy),
      'first contentful paint -> on screen, median ms: React floor': paintToScreen(floor),
      ...onScreenFigures('on screen without WebDriver', {
        app: onScreen(plain.app),
        reference: onScreen(plain.reference),
        floor: onScreen(plain.floor),
      }),
      'windows that showed content (app, reference, copy, floor)': [app, reference, overlayCopy, floor]
        .map((runs) => [...new Set(runs.map((r) => r.window))].join('/'))
        .join(', '),
      'load average (1 min) at start': loadAtStart.one,
      'load average (1 min) at end': loadAtEnd.one,
    },
    note: "app, reference, the reference with the overlay's static copy and the reference with the React floor page started by WebKitWebDriver with --automation, in turn, each on an X server of its own; process start read from /proc (10 ms resolution); on screen: the X server's time of the first damage to a mapped top-level window after which it holds a pixel that is not black; without WebDriver: app, reference and React floor also started directly in each round, timed to the screen only",
  };
}
