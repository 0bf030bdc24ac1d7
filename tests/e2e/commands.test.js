// The application commands through the real bridge, the pin state with its
// click-through and events, the close rule and the access list, driven from
// the pages over WebDriver under openbox.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startWaitingDiscord } from './lib/discord.js';
import { clearEventsInPage, eventsInPage, listenInPage, mouseDownsInPage, recordMouseDowns } from './lib/page-probes.js';
import { isAlive } from './lib/processes.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { clickAt, sendDeleteWindow, sendNetCloseWindow, startOpenbox, startProbeAround, waitForWindow, windowInfo } from './lib/x11.js';

describe('application commands and pin state', { timeout: 240000 }, () => {
  let sandbox;
  let discord;
  let openbox;
  let run;
  let probe;
  let main;
  const listenIds = {};

  before(async () => {
    sandbox = makeSandbox('commands');
    discord = await startWaitingDiscord();
    openbox = await startOpenbox();
    run = await startAppWithWebDriver(sandbox);
    main = await waitForWindow('Quillvane - Main', { pid: run.appPid, accept: (w) => w.mapped });
    // A window below the overlay that reports the presses reaching it.
    probe = await startProbeAround(main);
    for (const [label, handle] of Object.entries(run.pages)) {
      listenIds[label] = await listenInPage(run.session, handle, 'toggle_pin');
    }
    await recordMouseDowns(run.session, run.pages.main);
  });

  after(async () => {
    await run?.close();
    await probe?.stop();
    await openbox?.stop();
    await discord?.close();
    sandbox?.remove();
  });

  const invoke = (label, cmd, args) => run.session.invoke(run.pages[label], cmd, args);

  async function clearPinEvents() {
    for (const handle of Object.values(run.pages)) await clearEventsInPage(run.session, handle, 'toggle_pin');
  }

  // Waits until both pages hold exactly one "toggle_pin" delivery with `value`.
  async function expectPinEventInBothPages(value) {
    for (const [label, handle] of Object.entries(run.pages)) {
      const events = await waitFor(
        async () => {
          const seen = await eventsInPage(run.session, handle, 'toggle_pin');
          return seen.length > 0 ? seen : undefined;
        },
        { timeout: 5000, message: `"toggle_pin" in the ${label} page` },
      );
      await sleep(200);
      assert.deepEqual(await eventsInPage(run.session, handle, 'toggle_pin'), [
        { event: 'toggle_pin', id: listenIds[label], payload: value },
      ]);
      assert.equal(events.length, 1);
    }
  }

  // Clicks a point inside the overlay and reports who received the press.
  async function clickInsideOverlay() {
    const x = main.x + 30;
    const y = main.y + main.height - 30;
    const probeBefore = probe.presses.length;
    const overlayBefore = (await mouseDownsInPage(run.session, run.pages.main)).length;
    await clickAt(x, y);
    await waitFor(
      async () =>
        probe.presses.length > probeBefore || (await mouseDownsInPage(run.session, run.pages.main)).length > overlayBefore,
      { timeout: 5000, message: `a press at (${x}, ${y}) to arrive somewhere` },
    );
    await sleep(300);
    return {
      probe: probe.presses.slice(probeBefore),
      overlay: (await mouseDownsInPage(run.session, run.pages.main)).slice(overlayBefore),
      at: { x, y },
    };
  }

  it('get_pin answers false before any change', async () => {
    assert.deepEqual(await invoke('main', 'get_pin'), { ok: false });
    assert.deepEqual(await invoke('settings', 'get_pin'), { ok: false });
  });

  it('toggle_pin makes the overlay click-through and tells both pages; a second toggle restores input', async () => {
    const unpinned = await clickInsideOverlay();
    assert.equal(unpinned.overlay.length, 1, `the overlay takes the press while unpinned: ${JSON.stringify(unpinned)}`);
    assert.equal(unpinned.probe.length, 0, 'nothing reaches the window below');

    await clearPinEvents();
    assert.deepEqual(await invoke('main', 'toggle_pin'), { ok: null });
    await expectPinEventInBothPages(true);
    assert.deepEqual(await invoke('main', 'get_pin'), { ok: true });
    const pinned = await clickInsideOverlay();
    assert.deepEqual(pinned.probe.map(({ x, y }) => ({ x, y })), [pinned.at], 'the press passes through to the window below');
    assert.equal(pinned.overlay.length, 0, 'the pinned overlay ignores the press');

    await clearPinEvents();
    assert.deepEqual(await invoke('main', 'toggle_pin'), { ok: null });
    await expectPinEventInBothPages(false);
    assert.deepEqual(await invoke('main', 'get_pin'), { ok: false });
    const restored = await clickInsideOverlay();
    assert.equal(restored.overlay.length, 1, `the overlay takes presses again: ${JSON.stringify(restored)}`);
    assert.equal(restored.probe.length, 0);
  });

  it('set_pin with the value already in force sends the event again', async () => {
    await clearPinEvents();
    assert.deepEqual(await invoke('settings', 'set_pin', { value: false }), { ok: null });
    await expectPinEventInBothPages(false);
    assert.deepEqual(await invoke('main', 'get_pin'), { ok: false });
  });

  it('set_pin from the settings page changes the pin state but leaves the overlay taking input', async () => {
    await clearPinEvents();
    assert.deepEqual(await invoke('settings', 'set_pin', { value: true }), { ok: null });
    await expectPinEventInBothPages(true);
    assert.deepEqual(await invoke('main', 'get_pin'), { ok: true });
    const press = await clickInsideOverlay();
    assert.equal(press.overlay.length, 1, `click-through went to the calling window, not the overlay: ${JSON.stringify(press)}`);
    assert.equal(press.probe.length, 0);

    await clearPinEvents();
    assert.deepEqual(await invoke('settings', 'set_pin', { value: false }), { ok: null });
    await expectPinEventInBothPages(false);
  });

  it('rejects bad arguments and unknown commands with the dispatcher texts and changes nothing', async () => {
    await clearPinEvents();
    const cases = [
      ['set_pin', {}, 'invalid args `value` for command `set_pin`: command set_pin missing required key value'],
      ['set_pin', { value: 1 }, 'invalid args `value` for command `set_pin`: invalid type: integer `1`, expected a boolean'],
      ['nope', {}, 'Command nope not found'],
      ['Toggle_pin', {}, 'Command Toggle_pin not found'],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await invoke('main', cmd, args), { error: text }, `${cmd} ${JSON.stringify(args)}`);
    }
    await sleep(300);
    for (const handle of Object.values(run.pages)) {
      assert.deepEqual(await eventsInPage(run.session, handle, 'toggle_pin'), [], 'no pin event after a rejection');
    }
    assert.deepEqual(await invoke('main', 'get_pin'), { ok: false });
  });

  it('lets the access list refuse facility commands per window', async () => {
    assert.deepEqual(await invoke('main', 'plugin:window|maximize', { label: 'main' }), {
      error: 'Command plugin:window|maximize not allowed by ACL',
    });
    assert.deepEqual(await invoke('main', 'plugin:path|resolve_directory', { directory: 13 }), {
      error: 'Command plugin:path|resolve_directory not allowed by ACL',
    });
    assert.deepEqual(await invoke('settings', 'plugin:path|resolve_directory', { directory: 13 }), {
      ok: sandbox.configDir,
    });
  });

  it('rejects a link nothing is set to open with the reason, and logs it', async () => {
    // No application handles tel: addresses in the test session.
    const text = 'failed to open tel:+15550100: no default application is set for tel addresses (Operation not supported)';
    assert.deepEqual(await invoke('main', 'plugin:shell|open', { path: 'tel:+15550100' }), { error: text });
    const warnings = sandbox.readLog().split('\n').filter((line) => line.includes('[quillvane_runtime::opener][WARN]'));
    assert.deepEqual(warnings.map((line) => line.split('[WARN] ')[1]), [text]);
  });

  // The window manager's close request (_NET_CLOSE_WINDOW, as its close
  // button) and the client message it then sends (WM_DELETE_WINDOW).
  for (const [how, sendCloseRequest] of [
    ['_NET_CLOSE_WINDOW through openbox', sendNetCloseWindow],
    ['WM_DELETE_WINDOW', sendDeleteWindow],
  ]) {
    it(`hides the settings window on a close request (${how}) and keeps its page and the process`, async () => {
      assert.deepEqual(await invoke('main', 'open_settings', { update: false }), { ok: null });
      const shown = await waitForWindow('Quillvane - Settings', { pid: run.appPid, accept: (w) => w.mapped });
      await run.session.execute(run.pages.settings, 'window.__e2eMarker = window.__e2eMarker || location.href + " " + Date.now();');
      const marker = await run.session.execute(run.pages.settings, 'return window.__e2eMarker;');

      await sendCloseRequest(shown.id);
      await waitFor(async () => (await windowInfo(shown.id))?.mapped === false, {
        timeout: 5000,
        message: 'the settings window to be hidden',
      });
      assert.ok(isAlive(run.appPid), 'the process lives on');
      assert.equal(await run.session.execute(run.pages.settings, 'return window.__e2eMarker;'), marker, 'the page was kept');
      assert.deepEqual(await invoke('settings', 'get_pin'), { ok: false });
    });
  }

  it('keeps the overlay on a close request', async () => {
    await sendNetCloseWindow(main.id);
    await sendDeleteWindow(main.id);
    await sleep(1000);
    const after = await windowInfo(main.id);
    assert.equal(after?.mapped, true, 'the overlay stays mapped');
    assert.deepEqual([after.width, after.height], [main.width, main.height]);
    assert.ok(isAlive(run.appPid), 'the process lives on');
    assert.deepEqual(await invoke('main', 'get_pin'), { ok: false });
  });
});
