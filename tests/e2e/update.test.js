// The real app updating itself: a copy of the test build in a temporary
// folder finds a newer version on the fake update service, the user confirms
// in the settings window, and the copy is replaced on disk by the signed file,
// ends with 0 and comes back as the new file; a tampered file changes nothing,
// the app runs on showing "Updating..." and no crash report is sent. An
// update host that trickles holds up neither the sign-in nor saving the
// configuration.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import tls from 'node:tls';
import { startFakeCrashReport } from '../../tools/fake-crash-report/index.js';
import { startUpdateService } from '../../tools/fake-discord/index.js';
import { appBinary } from './lib/app.js';
import { TLS_DIR, startDiscordFakes, waitForAppConnection } from './lib/discord-fakes.js';
import { executableOf, isAlive, processTree } from './lib/processes.js';
import { makeSandbox } from './lib/sandbox.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { sleep, waitFor } from './lib/wait.js';
import { waitForWindow } from './lib/x11.js';

// The values the test build was configured with (scripts/test).
const UPDATE_PORT = Number(process.env.QUILLVANE_TEST_UPDATE_PORT || 47445);
const KEY_DIR = process.env.QUILLVANE_TEST_UPDATE_KEY_DIR;

const CRASH_PORT = Number(process.env.QUILLVANE_TEST_CRASH_PORT || 47444);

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

  // A copy of the test build (or of `build`) in a folder of its own, started
  // by the driver through a wrapper that records the copy's exit code; the
  // service offers 0.7.0, whose file is `served`, signed as `signed`.
  async function startCopy({ served, signed, build = appBinary() }) {
    sandbox = makeSandbox('update');
    const folder = path.join(sandbox.root, 'app');
    fs.mkdirSync(folder);
    copy = path.join(folder, 'quillvane');
    fs.copyFileSync(build, copy);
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

  const tamperedRelease = () => {
    const release = Buffer.concat([fs.readFileSync(appBinary()), Buffer.from('\nquillvane 0.7.0\n')]);
    const tampered = Buffer.from(release);
    tampered[tampered.length - 3] ^= 0x01;
    return { served: tampered, signed: release };
  };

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

    // The tray's image folder, which the app's exit path removes.
    const trayFolders = () => fs.readdirSync(sandbox.runtimeDir).filter((name) => name.startsWith(`quillvane-tray-${started.appPid}-`));
    await waitFor(() => trayFolders().length === 1, { timeout: 20000, message: 'the tray image folder' });

    await confirmUpdate(started);
    await waitFor(() => fs.existsSync(exitFile) && fs.readFileSync(exitFile, 'utf8').trim(), {
      timeout: 60000,
      interval: 20,
      message: 'the old process to end',
    });
    assert.equal(fs.readFileSync(exitFile, 'utf8').trim(), '0');
    assert.ok(!isAlive(started.appPid));
    assert.deepEqual(trayFolders(), [], 'the ended process removed its tray folder');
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
    const started = await startCopy(tamperedRelease());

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

  it('sends no crash report for a failed install: its text names the user\'s folders', async () => {
    const crashReporting = path.resolve(
      process.env.QUILLVANE_CRASH_BIN || path.join(path.dirname(appBinary()), 'quillvane-crash-reporting'),
    );
    const crash = await startFakeCrashReport({ port: CRASH_PORT });
    try {
      const started = await startCopy({ ...tamperedRelease(), build: crashReporting });
      await confirmUpdate(started);
      await waitFor(() => (sandbox.readLog() ?? '').includes('signature verification failed'), {
        timeout: 30000,
        message: 'the refused update in the log',
      });
      // A page error is reported within moments; give it time to arrive.
      await sleep(3000);
      assert.deepEqual(crash.events().map((event) => event.exception?.values?.[0]?.value), []);
      assert.ok(isAlive(started.appPid), 'the app runs on');
    } finally {
      await crash.close();
    }
  });
});

// Answers every update request with a response head and then one byte every
// 5 s, for as long as the client stays.
function startTricklingHost(port) {
  const sockets = new Set();
  let requests = 0;
  const server = tls.createServer(
    { cert: fs.readFileSync(path.join(TLS_DIR, 'server.crt')), key: fs.readFileSync(path.join(TLS_DIR, 'server.key')) },
    (socket) => {
      sockets.add(socket);
      socket.on('error', () => {});
      let head = '';
      let timer;
      socket.on('data', (chunk) => {
        if (timer) return;
        head += chunk.toString('latin1');
        if (!head.includes('\r\n\r\n')) return;
        requests += 1;
        socket.write('HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n');
        timer = setInterval(() => socket.write(' '), 5000);
      });
      socket.on('close', () => {
        clearInterval(timer);
        sockets.delete(socket);
      });
    },
  );
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () =>
      resolve({
        requests: () => requests,
        close: () =>
          new Promise((done) => {
            for (const socket of sockets) socket.destroy();
            server.close(() => done());
          }),
      }),
    );
  });
}

describe('an update host that trickles', () => {
  let fakes;
  let host;
  let sandbox;

  before(async () => {
    fakes = await startDiscordFakes();
    fakes.discord.setUser({
      id: '81234567890123456',
      username: 'quill_tester',
      discriminator: '0',
      global_name: 'Quill Tester',
      avatar: null,
      avatar_decoration_data: null,
      bot: false,
      flags: 64,
      premium_type: 2,
    });
    host = await startTricklingHost(UPDATE_PORT);
  });
  after(async () => {
    await host?.close();
    await fakes?.close();
    sandbox?.remove();
  });

  // Each page load checks, so reloads pile trickled checks up: four of them,
  // as many as the shared workers on any machine.
  it('holds up neither the sign-in nor saving a pin change while four checks are trickled', async () => {
    sandbox = makeSandbox('update-trickle');
    const run = await startAppWithWebDriver(sandbox);
    try {
      await waitFor(() => host.requests() === 2, { timeout: 20000, message: "both windows' update checks" });
      const connection = await waitForAppConnection(fakes.discord, run.appPid);
      await fakes.discord.waitForFrame({ cmd: 'AUTHENTICATE' }, { connection: connection.id, timeout: 20000 });
      let after = 0;
      for (const checks of [3, 4]) {
        after = fakes.discord.lastSeq();
        await run.session.execute(run.pages.main, 'window.location.reload(); return true;');
        await waitFor(() => host.requests() === checks, { timeout: 20000, message: `update check ${checks}` });
      }
      // The overlay, loaded again, signs in again with its kept token.
      await fakes.discord.waitForFrame({ cmd: 'AUTHENTICATE' }, { after, timeout: 20000 });
      const configFile = path.join(sandbox.configDir, 'config.json');
      const pin = () => {
        try {
          return JSON.parse(fs.readFileSync(configFile, 'utf8')).pin;
        } catch {
          return undefined;
        }
      };
      await waitFor(() => pin() === false, { timeout: 20000, message: 'config.json' });
      await run.session.invoke(run.pages.main, 'toggle_pin', {});
      await waitFor(() => pin() === true, { timeout: 10000, message: 'the pin change in config.json' });
    } finally {
      await run.close();
    }
  });
});
