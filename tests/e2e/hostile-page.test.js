// A page that sends the shell what no page of ours would: a message nested
// without bound straight to the bridge's handler, a second request for the
// page's deliveries beside the bootstrap's, and a window size far beyond the
// display. The shell refuses or holds them and carries on.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startWaitingDiscord } from './lib/discord.js';
import { eventsInPage, listenInPage } from './lib/page-probes.js';
import { isAlive } from './lib/processes.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { waitForWindow } from './lib/x11.js';

// The Xvfb screen of the end-to-end run.
const SCREEN = { width: 1280, height: 800 };

describe('a hostile page', { timeout: 120000 }, () => {
  let sandbox;
  let discord;
  let run;

  before(async () => {
    sandbox = makeSandbox('hostile-page');
    discord = await startWaitingDiscord();
    run = await startAppWithWebDriver(sandbox);
    await waitForWindow('Quillvane - Main', { pid: run.appPid, accept: (w) => w.mapped });
  });

  after(async () => {
    await run?.close();
    await discord?.close();
    sandbox?.remove();
  });

  const invoke = (cmd, args) => run.session.invoke(run.pages.main, cmd, args);

  it('has a message nested 200 000 levels deep refused, and nothing else happens', async () => {
    const reply = await run.session.executeAsync(
      run.pages.main,
      `const done = arguments[0];
       const text = '{"cmd":"get_pin","args":{"x":' + '['.repeat(2e5) + ']'.repeat(2e5) + '}}';
       window.webkit.messageHandlers.quillvane.postMessage(text).then(done, (e) => done('rejected: ' + e));`,
    );
    assert.deepEqual(JSON.parse(reply), {
      ok: false,
      error: 'malformed IPC message: JSON nested deeper than 128 levels',
    });
    assert.deepEqual(await invoke('get_pin'), { ok: false });
    assert.ok(isAlive(run.appPid));
  });

  it('has a second request for deliveries refused, and the bootstrap still takes them', async () => {
    await listenInPage(run.session, run.pages.main, 'hostile_probe');
    // With nothing on its way to the page, the bootstrap's request stands.
    await sleep(500);
    const second = await run.session.executeAsync(
      run.pages.main,
      `const done = arguments[0];
       window.webkit.messageHandlers['quillvane-deliveries'].postMessage(null).then(
         (answer) => done('answered: ' + answer), (e) => done('rejected: ' + (e && e.message)));`,
    );
    assert.equal(second, 'rejected: the page already has a request for deliveries');
    assert.deepEqual(await invoke('plugin:event|emit', { event: 'hostile_probe', payload: 1 }), { ok: null });
    const seen = await waitFor(
      async () => {
        const events = await eventsInPage(run.session, run.pages.main, 'hostile_probe');
        return events.length > 0 ? events : undefined;
      },
      { timeout: 5000, message: 'the event in the page after the refused request' },
    );
    assert.deepEqual(seen.map((e) => e.payload), [1]);
  });

  it('gets a window no larger than the display for a size of 1e6 x 1e6, and the shell lives on', async () => {
    assert.deepEqual(
      await invoke('plugin:window|set_size', { label: 'main', value: { Logical: { width: 1e6, height: 1e6 } } }),
      { ok: null },
    );
    const held = await waitForWindow('Quillvane - Main', {
      pid: run.appPid,
      accept: (w) => w.mapped && w.width > 420 && w.height > 600,
      timeout: 10000,
    });
    assert.ok(held.width <= SCREEN.width && held.height <= SCREEN.height, JSON.stringify(held));
    // A window the display could not hold took the display connection down
    // some seconds later.
    for (let i = 0; i < 10; i++) {
      await sleep(2000);
      assert.deepEqual(await invoke('get_pin'), { ok: false }, 'the shell still answers');
    }
    assert.ok(isAlive(run.appPid));
  });
});
