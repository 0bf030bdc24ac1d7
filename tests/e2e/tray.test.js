// The tray icon end to end over D-Bus: a test StatusNotifierWatcher receives
// the app's item, reads its menu and clicks its items.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startApp } from './lib/app.js';
import { startWaitingDiscord } from './lib/discord.js';
import { clearEventsInPage, eventsInPage, listenInPage } from './lib/page-probes.js';
import { makeSandbox } from './lib/sandbox.js';
import { TrayWatcher } from './lib/tray.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { moveWindow, pressPassesThrough, startOpenbox, startProbeAround, waitForWindow, windowInfo } from './lib/x11.js';

const MENU = [
  { label: 'Pin' },
  { label: 'Show Quillvane' },
  { label: 'Reload App' },
  { label: 'Open Devtools (main window)' },
  { label: 'Open Devtools (settings window)' },
  { label: 'Settings' },
  { separator: true },
  { label: 'Quillvane v0.6.2' },
  { label: 'Quit' },
];

const shape = (entries) => entries.map((e) => (e.separator ? { separator: true } : { label: e.label }));

// The tray image as the item shows it: a PNG file named by its absolute path.
async function trayImage(watcher) {
  const { IconName: name } = await watcher.properties();
  assert.ok(path.isAbsolute(name), `the icon is given by its file: ${JSON.stringify(name)}`);
  return { name, bytes: fs.readFileSync(name) };
}

describe('tray menu with both pages under openbox', { timeout: 180000 }, () => {
  let sandbox;
  let discord;
  let openbox;
  let watcher;
  let run;
  let probe;
  let main;
  const listenIds = {};

  before(async () => {
    sandbox = makeSandbox('tray');
    discord = await startWaitingDiscord();
    openbox = await startOpenbox();
    watcher = await TrayWatcher.start();
    run = await startAppWithWebDriver(sandbox);
    await watcher.waitForItem();
    main = await waitForWindow('Quillvane - Main', { pid: run.appPid, accept: (w) => w.mapped });
    probe = await startProbeAround(main);
    for (const [label, handle] of Object.entries(run.pages)) {
      listenIds[label] = await listenInPage(run.session, handle, 'toggle_pin');
    }
  });

  after(async () => {
    await run?.close();
    await probe?.stop();
    await watcher?.stop();
    await openbox?.stop();
    await discord?.close();
    sandbox?.remove();
  });

  async function pinEvents() {
    const events = {};
    for (const [label, handle] of Object.entries(run.pages)) events[label] = await eventsInPage(run.session, handle, 'toggle_pin');
    return events;
  }

  async function clearPinEvents() {
    for (const handle of Object.values(run.pages)) await clearEventsInPage(run.session, handle, 'toggle_pin');
  }

  it('registers one item whose menu reads Pin … Quit', async () => {
    assert.equal(watcher.registrations.length, 1);
    const properties = await watcher.properties();
    assert.equal(properties.Id, 'quillvane');
    assert.equal(properties.Status, 'Active');
    const entries = await watcher.entries();
    assert.deepEqual(shape(entries), MENU);
    assert.ok(entries.every((e) => e.separator || e.enabled), 'every item is enabled');
  });

  it('Pin makes the overlay click-through, tells both pages, swaps the image and reads Unpin; Unpin undoes it', async () => {
    const unpinnedImage = await trayImage(watcher);
    assert.equal(await pressPassesThrough(probe, main), false, 'the unpinned overlay takes the press');

    await clearPinEvents();
    await watcher.click('Pin');
    await waitFor(async () => (await watcher.entries())[0].label === 'Unpin', { timeout: 5000, message: 'the item to read "Unpin"' });
    assert.deepEqual(
      await waitFor(async () => {
        const events = await pinEvents();
        return events.main.length && events.settings.length ? events : undefined;
      }, { timeout: 5000, message: 'the pin event in both pages' }),
      {
        main: [{ event: 'toggle_pin', id: listenIds.main, payload: true }],
        settings: [{ event: 'toggle_pin', id: listenIds.settings, payload: true }],
      },
    );
    assert.deepEqual(await run.session.invoke(run.pages.main, 'get_pin'), { ok: true });
    assert.equal(await pressPassesThrough(probe, main), true, 'the pinned overlay lets the press through');
    const pinnedImage = await trayImage(watcher);
    assert.notEqual(pinnedImage.name, unpinnedImage.name, 'a new image is set');
    assert.ok(!pinnedImage.bytes.equals(unpinnedImage.bytes), 'the pinned image differs from the unpinned one');

    await clearPinEvents();
    await watcher.click('Unpin');
    await waitFor(async () => (await watcher.entries())[0].label === 'Pin', { timeout: 5000, message: 'the item to read "Pin"' });
    await waitFor(async () => (await pinEvents()).settings.length > 0, { timeout: 5000, message: 'the unpin event' });
    assert.deepEqual(await pinEvents(), {
      main: [{ event: 'toggle_pin', id: listenIds.main, payload: false }],
      settings: [{ event: 'toggle_pin', id: listenIds.settings, payload: false }],
    });
    assert.equal(await pressPassesThrough(probe, main), false, 'the overlay takes presses again');
    const back = await trayImage(watcher);
    assert.ok(back.bytes.equals(unpinnedImage.bytes), 'the unpinned image is back');
    assert.equal(back.name, unpinnedImage.name, 'its file is shown again, not written anew');
  });

  it('the version item changes nothing', async () => {
    await clearPinEvents();
    await watcher.click('Quillvane v0.6.2');
    await sleep(500);
    assert.deepEqual(await pinEvents(), { main: [], settings: [] });
    assert.deepEqual(shape(await watcher.entries()), MENU);
    assert.equal((await waitForWindow('Quillvane - Settings', { pid: run.appPid })).mapped, false);
    assert.deepEqual(await windowInfo(main.id), main);
  });

  it('Settings maps the settings window', async () => {
    await watcher.click('Settings');
    const settings = await waitForWindow('Quillvane - Settings', { pid: run.appPid, accept: (w) => w.mapped });
    assert.deepEqual([settings.width, settings.height], [600, 400]);
  });

  it('Show Quillvane gives the overlay 400 x 700', async () => {
    await watcher.click('Show Quillvane');
    const shown = await waitForWindow('Quillvane - Main', {
      pid: run.appPid,
      accept: (w) => w.mapped && w.width === 400 && w.height === 700,
      timeout: 5000,
    });
    assert.ok(shown.mapped);
  });

  // Last: the reload drops the listeners this suite placed in the overlay's page.
  it('Reload App reloads the overlay page only', async () => {
    for (const handle of Object.values(run.pages)) await run.session.execute(handle, 'window.__e2eMarker = "before reload";');
    await watcher.click('Reload App');
    await waitFor(
      async () => {
        try {
          return (await run.session.execute(run.pages.main, 'return document.readyState === "complete" && window.__e2eMarker === undefined;')) === true;
        } catch {
          return false; // the page is between documents
        }
      },
      { timeout: 10000, message: 'the overlay page to load anew' },
    );
    assert.equal(await run.session.execute(run.pages.main, 'return window.__QUILLVANE__.metadata.currentWindow.label;'), 'main');
    assert.equal(await run.session.execute(run.pages.settings, 'return window.__e2eMarker;'), 'before reload');
  });
});

// One run of the app (no window manager) beside a waiting fake Discord and a
// test watcher; `body` gets the sandbox, the app and the watcher. On a failure
// the app's output joins the message.
async function withWatchedApp(name, watcherOptions, body) {
  const sandbox = makeSandbox(name);
  const discord = await startWaitingDiscord();
  const watcher = await TrayWatcher.start(watcherOptions);
  const app = startApp(sandbox);
  try {
    await body({ sandbox, app, watcher });
  } catch (error) {
    error.message += `\n${app.describe()}`;
    throw error;
  } finally {
    await app.kill();
    await watcher.stop();
    await discord.close();
    sandbox.remove();
  }
}

describe('tray registration', { timeout: 60000 }, () => {
  it('reaches a watcher that lost the first registration call', async () => {
    await withWatchedApp('tray-lost-registration', { loseFirstRegistration: true }, async ({ sandbox, watcher }) => {
      await watcher.waitForItem();
      assert.deepEqual(shape(await watcher.entries()), shape(MENU));
      assert.match(sandbox.readLog(), /the tray item was not registered with the status notifier watcher; registering it/);
    });
  });
});

describe('tray Quit', { timeout: 60000 }, () => {
  it('saves the window state and exits with code 0', async () => {
    await withWatchedApp('tray-quit', {}, async ({ sandbox, app, watcher }) => {
      await watcher.waitForItem();
      const main = await waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.mapped });
      // Without a window manager the move is carried out as asked; the save must see it.
      await moveWindow(main.id, 200, 150);
      await waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.x === 200 && w.y === 150 });
      assert.equal(fs.existsSync(sandbox.windowStateFile), false, 'no file before the Quit');

      await watcher.click('Quit');
      const { code, signal } = await app.waitForExit();
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
      const saved = JSON.parse(fs.readFileSync(sandbox.windowStateFile, 'utf8'));
      assert.deepEqual(Object.keys(saved).sort(), ['main', 'settings']);
      assert.deepEqual(
        [saved.main.width, saved.main.height, saved.main.x, saved.main.y],
        [420, 600, 200, 150],
        'the present size and position of the overlay',
      );
    });
  });
});
