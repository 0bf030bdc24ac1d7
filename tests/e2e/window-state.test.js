// The window-state file: saved sizes and positions applied at start, the
// monitor rule for positions, unusable files, and the exact text written at
// the orderly exit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { startApp } from './lib/app.js';
import { startWaitingDiscord } from './lib/discord.js';
import { makeSandbox } from './lib/sandbox.js';
import { TrayWatcher } from './lib/tray.js';
import { sleep } from './lib/wait.js';
import { assertSameDocument, readFixture, stateEntry } from './lib/window-state.js';
import { frameExtents, moveWindow, sendNetCloseWindow, startOpenbox, waitForWindow, windowInfo } from './lib/x11.js';

// Starts the app on a seeded window-state file (text, or null for none) and
// hands the mapped overlay window to `body`. A waiting Discord keeps the
// overlay's page from its error view, which resizes the window.
async function withSeededApp(seed, { windowManager = false } = {}, body) {
  const sandbox = makeSandbox('window-state');
  if (seed !== null) sandbox.writeConfigFile('.window-state.json', seed);
  const discord = await startWaitingDiscord();
  const openbox = windowManager ? await startOpenbox().catch(async (error) => {
    await discord.close();
    throw error;
  }) : null;
  const app = startApp(sandbox);
  try {
    const main = await waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.mapped });
    // The page's own start-up may still move things; give it a moment.
    await sleep(500);
    await body({ app, sandbox, main: await waitForWindow('Quillvane - Main', { pid: app.pid }) });
  } catch (error) {
    error.message += `\n${app.describe()}`;
    throw error;
  } finally {
    await app.kill();
    await openbox?.stop();
    await discord.close();
    sandbox.remove();
  }
}

const seededMain = (x, y) => JSON.stringify({ main: stateEntry({ width: 500.0, height: 700.0, x, y }) }, null, 2);

describe('window state', () => {
  it('applies a saved size and position to the overlay under a window manager', async () => {
    await withSeededApp(seededMain(100, 80), { windowManager: true }, async ({ main }) => {
      assert.deepEqual([main.width, main.height, main.x, main.y], [500, 700, 100, 80]);
    });
  });

  it('ignores a saved position that lies off every monitor but keeps the size', async () => {
    await withSeededApp(seededMain(5000, 5000), { windowManager: true }, async ({ main }) => {
      assert.deepEqual([main.width, main.height], [500, 700]);
      assert.ok(main.x >= 0 && main.x < 1280 && main.y >= 0 && main.y < 800, `placed on the screen: ${JSON.stringify(main)}`);
    });
  });

  // The position is applied when some corner of the saved rectangle lies on
  // the 1280 x 800 screen (left <= x < left + width); without a window
  // manager the window otherwise stays at (0, 0).
  const cornerCases = [
    { x: -450, y: -650, applied: true, why: 'only the bottom-right corner (50, 50) is on the screen' },
    { x: 1279, y: 799, applied: true, why: 'the top-left corner is the last pixel of the screen' },
    { x: 1280, y: 100, applied: false, why: 'the left edge lies just past the screen' },
    { x: -501, y: -701, applied: false, why: 'the bottom-right corner lies just before the screen' },
  ];
  for (const { x, y, applied, why } of cornerCases) {
    it(`${applied ? 'applies' : 'ignores'} the position (${x}, ${y}): ${why}`, async () => {
      await withSeededApp(seededMain(x, y), {}, async ({ main }) => {
        assert.deepEqual([main.width, main.height], [500, 700]);
        assert.deepEqual([main.x, main.y], applied ? [x, y] : [0, 0]);
      });
    });
  }

  // Each of these makes the whole file unusable: nothing is applied, and the
  // orderly exit replaces the file with the present windows.
  const damagedFiles = [
    ['cut off in the middle', seededMain(100, 80).slice(0, 60)],
    ['an entry without "prev_y"', JSON.stringify({ main: (({ prev_y, ...rest }) => rest)(stateEntry({ width: 500, height: 700, x: 100, y: 80 })) })],
    ['"x" written as 10.5', seededMain(100, 80).replace('"x": 100', '"x": 10.5')],
    ['a member named twice', seededMain(100, 80).replace('"x": 100,', '"x": 100,\n    "x": 100,')],
    ['text after the document', `${seededMain(100, 80)}\n{}`],
    ['an integer beyond 32 bits', seededMain(100, 80).replace('"x": 100', '"x": 2147483648')],
  ];
  for (const [what, seed] of damagedFiles) {
    it(`restores nothing from a file with ${what} and rewrites it whole at the orderly exit`, async () => {
      await withSeededApp(seed, {}, async ({ app, sandbox, main }) => {
        assert.deepEqual([main.width, main.height, main.x, main.y], [420, 600, 0, 0]);
        assert.equal((await app.stop('SIGTERM')).code, 0);
        assertSameDocument(fs.readFileSync(sandbox.windowStateFile, 'utf8'), readFixture('fresh-windows.json'));
      });
    });
  }

  it('writes every entry in the fixed layout, dropping unknown members and keeping labels without a window', async () => {
    await withSeededApp(readFixture('seeded-with-extras.json'), {}, async ({ app, sandbox, main }) => {
      assert.deepEqual([main.width, main.height, main.x, main.y], [500, 700, 100, 80]);
      assert.equal((await app.stop('SIGTERM')).code, 0);
      assertSameDocument(fs.readFileSync(sandbox.windowStateFile, 'utf8'), readFixture('rewritten-with-extras.json'));
    });
  });

  it('creates the configuration folder and writes the present windows on the first orderly exit', async () => {
    await withSeededApp(null, {}, async ({ app, sandbox }) => {
      assert.equal((await app.stop('SIGTERM')).code, 0);
      assertSameDocument(fs.readFileSync(sandbox.windowStateFile, 'utf8'), readFixture('fresh-windows.json'));
    });
  });
});

// The settings window hidden by its frame's close button keeps the position
// it last had on screen: an unmapped window has none of its own in X11.
describe('window state of a hidden window', { timeout: 120000 }, () => {
  // One run of the app under openbox with a tray watcher; `body` gets both
  // and ends the run through the tray's Quit.
  async function withTrayRun(sandbox, body) {
    const watcher = await TrayWatcher.start();
    const app = startApp(sandbox);
    try {
      await watcher.waitForItem();
      await waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.mapped });
      await body({ app, watcher });
      await watcher.click('Quit');
      const { code, signal } = await app.waitForExit();
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
    } catch (error) {
      error.message += `\n${app.describe()}`;
      throw error;
    } finally {
      await app.kill();
      await watcher.stop();
    }
  }

  // The outer frame's position, as the window-state file records it.
  async function framePosition(window) {
    const extents = (await frameExtents(window.id)) ?? { left: 0, top: 0 };
    return [window.x - extents.left, window.y - extents.top];
  }

  // Opens the settings window from the tray; where its frame lands.
  async function settingsOpensAt(app, watcher) {
    await watcher.click('Settings');
    const shown = await waitForWindow('Quillvane - Settings', { pid: app.pid, accept: (w) => w.mapped });
    await sleep(300);
    return framePosition(await windowInfo(shown.id));
  }

  const savedSettings = (sandbox) => {
    const entry = JSON.parse(fs.readFileSync(sandbox.windowStateFile, 'utf8')).settings;
    return [entry.x, entry.y];
  };

  it('is recorded where it was when the tray quits, and opens there at the next start', async () => {
    const sandbox = makeSandbox('window-state-hidden');
    const discord = await startWaitingDiscord();
    const openbox = await startOpenbox();
    try {
      let placed;
      await withTrayRun(sandbox, async ({ app, watcher }) => {
        await watcher.click('Settings');
        const shown = await waitForWindow('Quillvane - Settings', { pid: app.pid, accept: (w) => w.mapped });
        await moveWindow(shown.id, 310, 170);
        const moved = await waitForWindow('Quillvane - Settings', {
          pid: app.pid,
          accept: (w) => w.mapped && (w.x !== shown.x || w.y !== shown.y),
        });
        placed = await framePosition(moved);
        assert.notDeepEqual(placed, [0, 0]);
        await sendNetCloseWindow(moved.id);  // the frame's close button
        await waitForWindow('Quillvane - Settings', { pid: app.pid, accept: (w) => !w.mapped });
      });
      assert.deepEqual(savedSettings(sandbox), placed, 'the position it had on screen');

      // Never shown in this run: it is still where it was.
      await withTrayRun(sandbox, async () => {});
      assert.deepEqual(savedSettings(sandbox), placed, 'kept by a run that never showed it');

      await withTrayRun(sandbox, async ({ app, watcher }) => {
        assert.deepEqual(await settingsOpensAt(app, watcher), placed, 'opens where it was');
      });
    } finally {
      await openbox.stop();
      await discord.close();
      sandbox.remove();
    }
  });

  it('never shown in a first run, is recorded where it will open', async () => {
    const sandbox = makeSandbox('window-state-never-shown');
    const discord = await startWaitingDiscord();
    const openbox = await startOpenbox();
    try {
      await withTrayRun(sandbox, async () => {});
      const recorded = savedSettings(sandbox);
      assert.notDeepEqual(recorded, [0, 0], 'not the top-left corner of an unmapped window');
      await withTrayRun(sandbox, async ({ app, watcher }) => {
        assert.deepEqual(await settingsOpensAt(app, watcher), recorded);
      });
    } finally {
      await openbox.stop();
      await discord.close();
      sandbox.remove();
    }
  });
});
