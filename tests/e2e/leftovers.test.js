// What the app keeps on disk only while it runs: the tray's image folder in
// the runtime folder and the temporaries of atomic writes in the
// configuration folder. Each exit removes its own; a later start removes
// those a killed process left, and never those of a process still running.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { startApp } from './lib/app.js';
import { startWaitingDiscord } from './lib/discord.js';
import { makeSandbox } from './lib/sandbox.js';
import { TrayWatcher } from './lib/tray.js';
import { waitFor } from './lib/wait.js';
import { waitForWindow } from './lib/x11.js';

const trayFolders = (sandbox, pid) =>
  fs.readdirSync(sandbox.runtimeDir).filter((name) => name.startsWith(`quillvane-tray-${pid}-`));

// The id of a process that has ended.
function endedPid() {
  return spawnSync('/bin/true').pid;
}

// Leftovers of an ended process and of one still running (this test's own).
function plantLeftovers(sandbox) {
  const ended = endedPid();
  fs.mkdirSync(sandbox.configDir, { recursive: true });
  const planted = {
    abandonedTemporary: path.join(sandbox.configDir, `..window-state.json.tmp-${ended}-0011223344aa`),
    liveTemporary: path.join(sandbox.configDir, `..config.json.tmp-${process.pid}-0011223344bb`),
    abandonedFolder: path.join(sandbox.runtimeDir, `quillvane-tray-${ended}-AbC123`),
    liveFolder: path.join(sandbox.runtimeDir, `quillvane-tray-${process.pid}-XyZ789`),
  };
  fs.writeFileSync(planted.abandonedTemporary, '{"main":');
  fs.writeFileSync(planted.liveTemporary, '{"pin":');
  for (const folder of [planted.abandonedFolder, planted.liveFolder]) {
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, 'tray-0.png'), 'png');
  }
  return planted;
}

async function withRun(body) {
  const sandbox = makeSandbox('leftovers');
  const discord = await startWaitingDiscord();
  const watcher = await TrayWatcher.start();
  let app;
  try {
    await body(sandbox, watcher, (options) => (app = startApp(sandbox, options)));
  } catch (error) {
    if (app) error.message += `\n${app.describe()}`;
    throw error;
  } finally {
    await app?.kill();
    await watcher.stop();
    await discord.close();
    sandbox.remove();
  }
}

describe('leftovers', { timeout: 90000 }, () => {
  it("removes a killed process's leftovers at start and its own at an orderly exit", async () => {
    await withRun(async (sandbox, watcher, start) => {
      const planted = plantLeftovers(sandbox);
      const app = start();
      await waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.mapped });
      await watcher.waitForItem();
      await waitFor(() => trayFolders(sandbox, app.pid).length === 1, { message: "the app's tray folder" });

      assert.equal(fs.existsSync(planted.abandonedTemporary), false, 'the abandoned temporary is removed');
      assert.equal(fs.existsSync(planted.abandonedFolder), false, 'the abandoned tray folder is removed');
      assert.equal(fs.existsSync(planted.liveTemporary), true, "a running process's temporary stays");
      assert.equal(fs.existsSync(planted.liveFolder), true, "a running process's tray folder stays");

      const { code } = await app.stop('SIGTERM');
      assert.equal(code, 0);
      assert.deepEqual(trayFolders(sandbox, app.pid), [], 'the orderly exit removed its tray folder');
    });
  });

  it("removes its tray folder when it quits from the tray", async () => {
    await withRun(async (sandbox, watcher, start) => {
      const app = start();
      await watcher.waitForItem();
      await waitFor(() => trayFolders(sandbox, app.pid).length === 1, { message: "the app's tray folder" });
      await watcher.click('Quit');
      const { code } = await app.waitForExit();
      assert.equal(code, 0);
      assert.deepEqual(trayFolders(sandbox, app.pid), []);
    });
  });
});
