// Kills during saves: bursts of pin toggles, settings changes and window moves
// keep "config.json" and ".window-state.json" being rewritten while the app,
// or its web process, is killed with SIGKILL at a seeded random moment. After
// each kill both files must parse and hold values that were written, the next
// start must take them as they are, and it must leave no temporary file.
//
// QUILLVANE_KILL_COUNT sets the number of kills (app and web process in turn;
// 10 in the regular suite), QUILLVANE_KILL_SEED the seed of the moments,
// positions and values. The long run:
//   QUILLVANE_KILL_COUNT=100 scripts/e2e tests/e2e/kill-during-save.test.js
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { seededRandom } from '../../tools/fake-discord/index.js';
import { startWaitingDiscord } from './lib/discord.js';
import { commandName, isAlive, processTree } from './lib/processes.js';
import { makeSandbox } from './lib/sandbox.js';
import { numberFromEnv } from './lib/env-number.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { moveWindow, waitForWindow } from './lib/x11.js';

const KILLS = numberFromEnv('QUILLVANE_KILL_COUNT', 10);
const SEED = numberFromEnv('QUILLVANE_KILL_SEED', 20240611);

const CONFIG_KEYS = ['pin', 'horizontal', 'vertical', 'telemetry', 'joinHistoryNotifications', 'showOnlyTalkingUsers', 'showOwnUser'];
// Every value the bursts (or the defaults) can put under each key.
const WRITTEN_CONFIG_VALUES = {
  pin: [false, true],
  horizontal: ['right', 'left', 'center'],
  vertical: ['bottom', 'top'],
  telemetry: [true],
  joinHistoryNotifications: [false],
  showOnlyTalkingUsers: [false, true],
  showOwnUser: [true, false],
};
const STATE_MEMBERS = ['width', 'height', 'x', 'y', 'prev_x', 'prev_y', 'maximized', 'visible', 'decorated', 'fullscreen'];
const TEMPORARY = /\.tmp-/;

const listConfigFolder = (sandbox) => (fs.existsSync(sandbox.configDir) ? fs.readdirSync(sandbox.configDir) : []);
const temporaryFiles = (sandbox) => listConfigFolder(sandbox).filter((name) => TEMPORARY.test(name));
// A temporary is named ".<file>.tmp-<writer's pid>-<random>".
const writerOf = (name) => Number(/\.tmp-(\d+)-/.exec(name)?.[1] ?? NaN);

// What is wrong with the text of "config.json" (null when nothing is).
function configFault(text) {
  if (text === null) return 'config.json is missing';
  let record;
  try {
    record = JSON.parse(text);
  } catch (error) {
    return `config.json does not parse (${error.message}): ${JSON.stringify(text.slice(0, 200))}`;
  }
  if (text !== JSON.stringify(record, null, 2)) return `config.json is not in its written form: ${JSON.stringify(text)}`;
  if (JSON.stringify(Object.keys(record)) !== JSON.stringify(CONFIG_KEYS)) return `config.json keys: ${Object.keys(record)}`;
  for (const key of CONFIG_KEYS) {
    if (!WRITTEN_CONFIG_VALUES[key].includes(record[key])) return `config.json holds ${key}=${JSON.stringify(record[key])}, never written`;
  }
  return null;
}

// What is wrong with the text of ".window-state.json" (null when nothing is);
// `positions` are the overlay positions that were ever in effect, as "x,y".
function windowStateFault(text, positions) {
  let document;
  try {
    document = JSON.parse(text);
  } catch (error) {
    return `.window-state.json does not parse (${error.message}): ${JSON.stringify(text.slice(0, 200))}`;
  }
  if (typeof document !== 'object' || document === null || Array.isArray(document)) return '.window-state.json holds no object';
  for (const [label, entry] of Object.entries(document)) {
    if (!['main', 'settings'].includes(label)) return `.window-state.json has an entry "${label}"`;
    if (JSON.stringify(Object.keys(entry)) !== JSON.stringify(STATE_MEMBERS)) return `entry "${label}" members: ${Object.keys(entry)}`;
    for (const member of ['x', 'y', 'prev_x', 'prev_y']) {
      if (!Number.isInteger(entry[member])) return `entry "${label}" ${member}=${entry[member]}`;
    }
  }
  const main = document.main;
  if (!main) return '.window-state.json has no entry "main"';
  if (main.width !== 420 || main.height !== 600) return `the overlay's size was saved as ${main.width} x ${main.height}`;
  if (!positions.has(`${main.x},${main.y}`)) return `the overlay's position ${main.x},${main.y} was never in effect`;
  return null;
}

// Starts the bursts in both pages; they run until the page goes away.
async function startPageBursts(run) {
  const { session, pages } = run;
  // Each pin change is stored by both pages; each save rewrites the window-state file.
  await session.execute(
    pages.main,
    `const api = window.__QUILLVANE__;
     (async () => { for (;;) await api.invoke('toggle_pin').catch(() => {}); })();
     (async () => { for (;;) await api.invoke('plugin:window-state|save_window_state', { flags: 63 }).catch(() => {}); })();`,
  );
  // A settings change reaches both pages as "config_update"; each stores it.
  await session.execute(
    pages.settings,
    `const api = window.__QUILLVANE__;
     const [horizontals, verticals] = [['left', 'center', 'right'], ['top', 'bottom']];
     (async () => {
       for (let i = 0; ; i++) {
         const payload = { horizontal: horizontals[i % 3], vertical: verticals[i % 2],
                           showOnlyTalkingUsers: i % 4 < 2, showOwnUser: i % 5 !== 0 };
         await api.invoke('plugin:event|emit', { event: 'config_update', payload }).catch(() => {});
       }
     })();`,
  );
}

function webProcessOf(appPid) {
  return processTree(appPid).find((pid) => commandName(pid)?.startsWith('WebKitWebProc')) ?? null;
}

function killAll(pids) {
  for (const pid of pids) {
    try {
      if (isAlive(pid)) process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

describe('killed during saves', { timeout: 60000 + KILLS * 30000 }, () => {
  it(`keeps both files whole through ${KILLS} kills (seed ${SEED})`, async (t) => {
    const random = seededRandom(SEED);
    const sandbox = makeSandbox('kill');
    const discord = await startWaitingDiscord();
    const positions = new Set(['0,0']);
    const faults = [];
    const tally = { app: 0, web: 0, midWrite: 0, damaged: 0, unread: 0, leftovers: 0, shell: 0 };
    const fault = (counter, text) => {
      tally[counter] += 1;
      faults.push(text);
    };
    let expectedPosition = null;

    // One start: takes the files the previous run left, then (unless `last`) a burst ended by a kill.
    async function cycle(index, { last = false } = {}) {
      const run = await startAppWithWebDriver(sandbox);
      let tree = [];
      try {
        await waitFor(() => fs.existsSync(path.join(sandbox.configDir, 'config.json')), { timeout: 20000, message: 'config.json' });
        const main = await waitForWindow('Quillvane - Main', { pid: run.appPid, accept: (w) => w.mapped });
        // The start took the saved position: the app read the file the kill left.
        if (expectedPosition && `${main.x},${main.y}` !== expectedPosition) {
          fault('unread', `start ${index}: the overlay is at ${main.x},${main.y}, the saved file says ${expectedPosition}`);
        }
        // The running app may be writing a file right now; any other writer was killed.
        const leftovers = temporaryFiles(sandbox).filter((name) => writerOf(name) !== run.appPid);
        for (const name of leftovers) fault('leftovers', `start ${index}: ${name} left after the start`);
        if (listConfigFolder(sandbox).includes('config.json.bak')) fault('unread', `start ${index}: the app found config.json unparsable`);
        if (last) return;

        const killWeb = index % 2 === 1;
        const delay = random.int(50, 1500);
        await startPageBursts(run);
        const deadline = Date.now() + delay;
        const before = new Set(temporaryFiles(sandbox));
        const newTemporaryFile = () => temporaryFiles(sandbox).some((name) => !before.has(name));
        tree = processTree(run.appPid);
        const webPid = webProcessOf(run.appPid);
        if (killWeb && webPid === null) throw new Error(`no web process under the app: ${tree.map(commandName)}`);
        while (Date.now() < deadline) {
          const [x, y] = [random.int(1, 800), random.int(1, 190)];
          positions.add(`${x},${y}`);
          await moveWindow(main.id, x, y);
        }
        if (killWeb) {
          process.kill(webPid, 'SIGKILL');
          tally.web += 1;
          // The shell outlives its pages and still ends in order, saving the window state.
          await sleep(300);
          if (!isAlive(run.appPid)) fault('shell', `kill ${index}: the shell ended with its web process`);
          if (newTemporaryFile()) tally.midWrite += 1;
          process.kill(run.appPid, 'SIGTERM');
          const ended = await waitFor(() => !isAlive(run.appPid), { timeout: 10000, message: 'the orderly exit' }).catch(() => false);
          if (!ended) fault('shell', `kill ${index}: the shell did not end on SIGTERM after its web process was killed`);
        } else {
          process.kill(run.appPid, 'SIGKILL');
          tally.app += 1;
          await waitFor(() => !isAlive(run.appPid), { timeout: 5000, message: 'the killed app to end' });
          if (newTemporaryFile()) tally.midWrite += 1;
        }

        const config = path.join(sandbox.configDir, 'config.json');
        const configProblem = configFault(fs.existsSync(config) ? fs.readFileSync(config, 'utf8') : null);
        if (configProblem) fault('damaged', `kill ${index} (${killWeb ? 'web process' : 'app'}, ${delay} ms): ${configProblem}`);
        expectedPosition = null;
        if (fs.existsSync(sandbox.windowStateFile)) {
          const text = fs.readFileSync(sandbox.windowStateFile, 'utf8');
          const stateProblem = windowStateFault(text, positions);
          if (stateProblem) fault('damaged', `kill ${index} (${killWeb ? 'web process' : 'app'}, ${delay} ms): ${stateProblem}`);
          else expectedPosition = `${JSON.parse(text).main.x},${JSON.parse(text).main.y}`;
        }
      } finally {
        await run.close();
        killAll(tree);
      }
    }

    try {
      for (let index = 0; index < KILLS; index++) await cycle(index);
      await cycle(KILLS, { last: true });
    } finally {
      await discord.close();
      sandbox.remove();
    }
    t.diagnostic(
      `kills: ${tally.app + tally.web} (app ${tally.app}, web process ${tally.web}), ` +
        `left a temporary file (landed during a write): ${tally.midWrite}, damaged files: ${tally.damaged}, ` +
        `files the next start did not take: ${tally.unread}, temporary files left after a start: ${tally.leftovers}, ` +
        `shell faults: ${tally.shell}`,
    );
    assert.deepEqual(faults, []);
  });
});
