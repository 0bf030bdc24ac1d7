// The real app updating itself: a copy of the test build in a temporary
// folder finds a newer version on the fake update service, the user confirms
// in the settings window, and the copy is replaced on disk by the signed file,
// ends with 0 and comes back as the new file; a tampered file changes nothing
// and the app runs on showing "Updating...".
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { startUpdateService } from '../../tools/fake-discord/index.js';
import { appBinary } from './lib/app.js';
import { executableOf, isAlive, processTree } from './lib/processes.js';
import { makeSandbox } from './lib/sandbox.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { sleep, waitFor } from './lib/wait.js';
import { waitForWindow } from './lib/x11.js';

// The values the test build was configured with (scripts/test).
const UPDATE_PORT = Number(process.env.QUILLVANE_TEST_UPDATE_PORT || 47445);
const KEY_DIR = process.env.QUILLVANE_TEST_UPDATE_KEY_DIR;
const TLS_DIR = process.env.QUILLVANE_TEST_TLS_DIR;

const BANNER = 'Update Available! Click here to update';
const QUESTION = 'Are you sure you want to update Quillvane?';

// The Base64 of the signature file that the minisign tool writes for `file`
// with the test key the test build trusts.
function sign(file) {
  execFileSync('minisign', ['-S', '-s', path.join(KEY_DIR, 'key.sec'), '-m', file, '-x', `${file}.minisig`, '-t', 'quillvane 0.7.0'], {
    stdio: 'ignore',
  });
  return fs.readFileSync(`${file}.minisig`).toString('base64');
}

// Live processes running `executable`.
function processesOf(executable) {
  return fs
    .readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number)
    .filter((pid) => isAlive(pid) && executableOf(pid) === executable);
}

function endProcesses(pids) {
  for (const pid of pids) {
    for (const member of processTree(pid)) {
      try {
        process.kill(member, 'SIGKILL');
      } catch {
        // Already gone.
      }
    }
  }
}

describe('updating the running app', { skip: !KEY_DIR && 'QUILLVANE_TEST_UPDATE_KEY_DIR is not set (scripts/test sets it)' }, () => {
  let service;
  let sandbox;
  let run;
  let copy;
  let exitFile;
  let original;

  before(async () => {
    service = await startUpdateService({ port: UPDATE_PORT, certDir: TLS_DIR });
  });
  after(async () => {
    await service?.close();
  });
  afterEach(async () => {
    // A new process of the copy is no child of the driver: it is ended here.
    endProcesses(copy ? processesOf(copy).filter((pid) => pid !== run?.appPid) : []);
    await run?.close();
    sandbox?.remove();
    run = undefined;
  });

  // A copy of the test build in a folder of its own, started by the driver
  // through a wrapper that records the copy's exit code; the service offers
  // 0.7.0, whose file is `served`, signed as `signed`.
  async function startCopy({ served, signed }) {
    sandbox = makeSandbox('update');
    const folder = path.join(sandbox.root, 'app');
    fs.mkdirSync(folder);
    copy = path.join(folder, 'quillvane');
    fs.copyFileSync(appBinary(), copy);
    fs.chmodSync(copy, 0o755);
    original = fs.readFileSync(copy);
    exitFile = path.join(sandbox.root, 'exit-code');
    const wrapper = path.join(sandbox.root, 'start-copy.sh');
    fs.writeFileSync(wrapper, `#!/bin/sh\n'${copy}' "$@"\necho $? > '${exitFile}'\n`, { mode: 0o755 });

    const signedFile = path.join(sandbox.root, 'release');
    fs.writeFileSync(signedFile, signed);
    service.setFile('quillvane', served);
    service.setManifest({
      body: {
        version: 'v0.7.0',
        notes: 'A newer Quillvane',
        pub_date: '2026-01-01T00:00:00Z',
        platforms: { 'linux-x86_64': { url: service.fileUrl('quillvane'), signature: sign(signedFile) } },
      },
    });
    run = await startAppWithWebDriver(sandbox, { binary: wrapper, executable: copy });
    return run;
  }

  // Shows the settings window with its update dialog, as the overlay's update
  // button does, and confirms.
  async function confirmUpdate({ session, pages, appPid }) {
    await waitFor(async () => (await session.execute(pages.settings, 'return document.body.innerText')).includes(BANNER), {
      timeout: 20000,
      message: 'the update banner in the settings window',
    });
    assert.deepEqual(await session.invoke(pages.main, 'open_settings', { update: true }), { ok: null });
    await waitFor(async () => (await session.execute(pages.settings, 'return document.body.innerText')).includes(QUESTION), {
      message: 'the update dialog',
    });
    const button = await session.findElement(pages.settings, "//button[normalize-space()='Update']");
    // The app may end (and the session with it) before the click is answered.
    await session.click(pages.settings, button).catch((error) => {
      if (isAlive(appPid)) throw error;
    });
  }

  it('replaces the copy with the signed new file, ends with 0 and comes back as the new file', async () => {
    const release = Buffer.concat([fs.readFileSync(appBinary()), Buffer.from('\nquillvane 0.7.0\n')]);
    const started = await startCopy({ served: release, signed: release });
    const check = await service.waitForRequest({ path: '/linux/x86_64/0.6.2' }, { timeout: 20000 });
    assert.ok(check.headers.some(([name, value]) => name.toLowerCase() === 'accept' && value === 'application/json'));

    await confirmUpdate(started);
    await waitFor(() => fs.existsSync(exitFile) && fs.readFileSync(exitFile, 'utf8').trim(), {
      timeout: 60000,
      message: 'the old process to end',
    });
    assert.equal(fs.readFileSync(exitFile, 'utf8').trim(), '0');
    assert.ok(!isAlive(started.appPid));
    assert.ok(fs.readFileSync(copy).equals(release), 'the file on disk is the new version');
    assert.equal(fs.statSync(copy).mode & 0o777, 0o755);
    assert.deepEqual(fs.readdirSync(path.dirname(copy)), ['quillvane'], 'nothing is left beside it');

    const newPid = await waitFor(() => processesOf(copy).find((pid) => pid !== started.appPid), {
      timeout: 20000,
      message: 'a new process of the new file',
    });
    await waitForWindow('Quillvane - Main', { pid: newPid, accept: (info) => info.mapped, timeout: 30000 });
    // The new process is the running instance: nothing was handed over to the old one.
    assert.ok(isAlive(newPid));
  });

  it('leaves the copy untouched and running, showing Updating..., when the file does not match its signature', async () => {
    const release = Buffer.concat([fs.readFileSync(appBinary()), Buffer.from('\nquillvane 0.7.0\n')]);
    const tampered = Buffer.from(release);
    tampered[tampered.length - 3] ^= 0x01;
    const started = await startCopy({ served: tampered, signed: release });

    await confirmUpdate(started);
    await service.waitForRequest({ path: '/files/quillvane' }, { timeout: 30000 });
    await waitFor(() => (sandbox.readLog() ?? '').includes('signature verification failed'), {
      timeout: 30000,
      message: 'the refused update in the log',
    });
    await sleep(500);
    assert.ok(isAlive(started.appPid), 'the app runs on');
    assert.ok(!fs.existsSync(exitFile));
    assert.ok(fs.readFileSync(copy).equals(original), 'the copy is byte-identical');
    assert.deepEqual(fs.readdirSync(path.dirname(copy)), ['quillvane']);
    assert.deepEqual(processesOf(copy), [started.appPid], 'nothing new started');
    const text = await started.session.execute(started.pages.settings, 'return document.body.innerText');
    assert.ok(text.includes('Updating...'), `the settings window shows: ${text}`);
  });
});
