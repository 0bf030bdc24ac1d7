// A later launch hands its working directory and arguments to the running
// instance, which prints them; a killed instance's leftovers do not keep the
// next launch from becoming the running instance.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { appBinary, startApp } from './lib/app.js';
import { startWaitingDiscord } from './lib/discord.js';
import { APP_ID, makeSandbox } from './lib/sandbox.js';
import { waitFor } from './lib/wait.js';
import { findWindows, waitForWindow } from './lib/x11.js';

const ARGS = ['two words', 'say "hi"', 'tab\there', 'cafe\u0301'];
// The running instance's line: product, the list form of the arguments, the
// folder unchanged.
const LISTED = `["${appBinary()}", "two words", "say \\"hi\\"", "tab\\there", "cafe\\u{301}"]`;

async function withSandbox(body) {
  const sandbox = makeSandbox('second-launch');
  const discord = await startWaitingDiscord();
  const apps = [];
  const start = (options) => {
    const app = startApp(sandbox, options);
    apps.push(app);
    return app;
  };
  try {
    await body(sandbox, start);
  } catch (error) {
    for (const app of apps) error.message += `\n--- pid ${app.pid}: ${app.describe()}`;
    throw error;
  } finally {
    for (const app of apps) await app.kill();
    await discord.close();
    sandbox.remove();
  }
}

const mainWindowOf = (app) => waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.mapped });

// Launches again from another folder and checks the hand-over end to end.
async function handOver(sandbox, start, running) {
  const elsewhere = path.join(sandbox.root, 'another folder');
  fs.mkdirSync(elsewhere, { recursive: true });
  const later = start({ cwd: elsewhere, args: ARGS });
  const { code } = await later.waitForExit();
  assert.equal(code, 0, 'a later launch ends with 0');
  assert.equal(later.stdout, '', 'the later launch prints nothing');
  const line = `Quillvane, ${LISTED}, ${elsewhere}\n`;
  await waitFor(() => running.stdout.includes(line), { message: `the running instance printing ${line}` });
  assert.equal(running.stdout, line, 'one line, nothing else');
  const mains = await findWindows('Quillvane - Main');
  assert.equal(mains.length, 1, 'the later launch opened no window of its own');
  assert.ok(running.running, 'the running instance carries on');
}

describe('second launch', () => {
  it('hands a later launch over to the running instance', async () => {
    await withSandbox(async (sandbox, start) => {
      const running = start();
      await mainWindowOf(running);
      await handOver(sandbox, start, running);
    });
  });

  it('becomes the running instance over the lock and socket of a killed one', async () => {
    await withSandbox(async (sandbox, start) => {
      const killed = start();
      await mainWindowOf(killed);
      await killed.stop('SIGKILL');
      for (const suffix of ['-sim', '-siw']) {
        assert.ok(fs.existsSync(path.join(sandbox.runtimeDir, APP_ID + suffix)), `${suffix} is left behind`);
      }
      const next = start();
      await mainWindowOf(next);
      await handOver(sandbox, start, next);
    });
  });
});
