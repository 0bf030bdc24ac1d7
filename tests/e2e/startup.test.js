// Process start-up and the ways it ends: windows at start, no network
// listener, the missing-display failure and the quit signals.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { startApp } from './lib/app.js';
import { startWaitingDiscord } from './lib/discord.js';
import { commandName, listeningTcpSockets, processTree } from './lib/processes.js';
import { makeSandbox } from './lib/sandbox.js';
import { waitFor } from './lib/wait.js';
import { waitForWindow } from './lib/x11.js';

// Runs `body` with a started app. A waiting Discord keeps the overlay's page
// from its error view, which resizes the window.
async function withApp(options, body) {
  const sandbox = makeSandbox('startup');
  const discord = await startWaitingDiscord();
  const app = startApp(sandbox, options);
  try {
    await body(app, sandbox);
  } catch (error) {
    error.message += `\n${app.describe()}`;
    throw error;
  } finally {
    await app.kill();
    await discord.close();
    sandbox.remove();
  }
}

describe('start-up', () => {
  it('maps the overlay at 420 x 600, keeps settings unmapped and listens on no TCP port', async () => {
    await withApp({}, async (app) => {
      const main = await waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.mapped });
      assert.equal(main.width, 420);
      assert.equal(main.height, 600);
      const settings = await waitForWindow('Quillvane - Settings', { pid: app.pid });
      assert.equal(settings.mapped, false, 'the settings window is hidden at start');

      // Wait until the pages run in their web process, then look at every socket of the tree.
      await waitFor(() => processTree(app.pid).some((pid) => commandName(pid) === 'WebKitWebProces'), {
        timeout: 15000,
        message: 'a web process under the app',
      });
      assert.deepEqual(await listeningTcpSockets(app.pid), []);
      assert.ok(app.running, 'the app is still running');
    });
  });

  it('exits 101 with the build failure on stderr when there is no display', async () => {
    await withApp({ env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined } }, async (app) => {
      const { code } = await app.waitForExit();
      assert.equal(code, 101);
      assert.ok(
        app.stderr.startsWith('An error occured while running the app!'),
        `stderr begins with the build failure report: ${JSON.stringify(app.stderr)}`,
      );
    });
  });

  for (const signal of ['SIGTERM', 'SIGINT']) {
    it(`ends with code 0 on ${signal} through the orderly exit`, async () => {
      await withApp({}, async (app, sandbox) => {
        await waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.mapped });
        const { code, signal: killedBy } = await app.stop(signal);
        assert.equal(killedBy, null, 'the process ended by itself, not by the signal');
        assert.equal(code, 0);
        assert.ok(fs.existsSync(sandbox.windowStateFile), 'the orderly exit wrote the window-state file');
      });
    });
  }
});
