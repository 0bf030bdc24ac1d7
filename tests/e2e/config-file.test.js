// The user's configuration file in the real app: its exact form on first
// start, keys it does not know, a file that does not parse, and a kill in the
// middle of a burst of saves.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { startApp } from './lib/app.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';

const DEFAULTS = {
  pin: false,
  horizontal: 'right',
  vertical: 'bottom',
  telemetry: true,
  joinHistoryNotifications: false,
  showOnlyTalkingUsers: false,
  showOwnUser: true,
};

const configFile = (sandbox) => path.join(sandbox.configDir, 'config.json');
const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null);

async function runUntil(sandbox, done, message) {
  const app = startApp(sandbox);
  try {
    await waitFor(done, { timeout: 20000, message });
  } catch (error) {
    error.message += `\n${app.describe()}`;
    throw error;
  } finally {
    await app.kill();
  }
}

describe('the configuration file', () => {
  it('is written with the seven defaults in their exact form on a first start', async () => {
    const sandbox = makeSandbox('config-defaults');
    try {
      const expected = JSON.stringify(DEFAULTS, null, 2);
      await runUntil(sandbox, () => read(configFile(sandbox)) === expected, 'config.json with the defaults');
      const bytes = fs.readFileSync(configFile(sandbox));
      assert.notEqual(bytes[0], 0xef, 'no byte-order mark');
      assert.notEqual(bytes[bytes.length - 1], 0x0a, 'no final line feed');
    } finally {
      sandbox.remove();
    }
  });

  it('keeps keys it does not know and values of another type', async () => {
    const sandbox = makeSandbox('config-extra');
    try {
      sandbox.writeConfigFile('config.json', JSON.stringify({ extra: { a: [1, 2] }, showOwnUser: 'yes', telemetry: false }));
      const expected = JSON.stringify({ ...DEFAULTS, telemetry: false, showOwnUser: 'yes', extra: { a: [1, 2] } }, null, 2);
      await runUntil(sandbox, () => read(configFile(sandbox)) === expected, 'config.json rewritten with every key kept');
    } finally {
      sandbox.remove();
    }
  });

  it('keeps the content of a file that does not parse', async () => {
    const sandbox = makeSandbox('config-broken');
    try {
      const broken = '{"pin": tru';
      sandbox.writeConfigFile('config.json', broken);
      await runUntil(
        sandbox,
        () => read(configFile(sandbox)) === JSON.stringify(DEFAULTS, null, 2),
        'config.json replaced by the defaults',
      );
      const kept = fs.readdirSync(sandbox.configDir).filter((name) => read(path.join(sandbox.configDir, name)) === broken);
      assert.equal(kept.length, 1, `the unparsable text is still on disk: ${fs.readdirSync(sandbox.configDir)}`);
    } finally {
      sandbox.remove();
    }
  });

  it('keeps the bytes of a file that is not valid UTF-8 in config.json.bak and saves the defaults', async () => {
    const sandbox = makeSandbox('config-unreadable');
    try {
      const bytes = Buffer.from([0x7b, 0x22, 0x70, 0x69, 0x6e, 0x22, 0x3a, 0xff, 0xfe, 0x7d]);
      sandbox.writeConfigFile('config.json', bytes);
      await runUntil(
        sandbox,
        () => read(configFile(sandbox)) === JSON.stringify(DEFAULTS, null, 2),
        'config.json replaced by the defaults',
      );
      assert.deepEqual(fs.readFileSync(path.join(sandbox.configDir, 'config.json.bak')), bytes);
    } finally {
      sandbox.remove();
    }
  });

  // A config.json whose bytes cannot be read is never saved over; the shell's log says why.
  const unreadable = [
    {
      what: 'a folder in its place',
      make: (file) => {
        fs.mkdirSync(file);
        fs.writeFileSync(path.join(file, 'inside'), 'kept');
      },
      intact: (file) => fs.statSync(file).isDirectory() && read(path.join(file, 'inside')) === 'kept',
    },
    {
      what: 'no permission to read it',
      // Permissions do not hold back root.
      skip: process.getuid?.() === 0,
      make: (file) => {
        fs.writeFileSync(file, '{"showOwnUser": false}');
        fs.chmodSync(file, 0o200);
      },
      intact: (file) => {
        fs.chmodSync(file, 0o600);
        return read(file) === '{"showOwnUser": false}';
      },
    },
  ];
  for (const { what, skip, make, intact } of unreadable) {
    it(`saves nothing over a config.json with ${what} and says so in the log`, { skip }, async () => {
      const sandbox = makeSandbox('config-refused');
      let run;
      try {
        fs.mkdirSync(sandbox.configDir, { recursive: true });
        make(configFile(sandbox));
        run = await startAppWithWebDriver(sandbox);
        const logged = () => fs.readFileSync(sandbox.logFile, 'utf8').split('\n').filter((line) => line.includes('cannot be read'));
        await waitFor(() => fs.existsSync(sandbox.logFile) && logged().length > 0, { timeout: 20000, message: 'the log line' });
        // Every pin change saves the configuration in both pages; each save is refused.
        for (let i = 0; i < 3; i++) assert.deepEqual(await run.session.invoke(run.pages.main, 'toggle_pin'), { ok: null });
        await sleep(2000);
        assert.ok(intact(configFile(sandbox)), 'config.json as it was');
        const lines = logged();
        assert.equal(lines.length, 1, lines.join('\n'));
        assert.match(lines[0], /\[quillvane_runtime::fs\]\[WARN\] a file that exists cannot be read: failed to .* at path: .*config\.json with error: /);
      } finally {
        await run?.close();
        sandbox.remove();
      }
    });
  }

  it('still parses after the app is killed in the middle of a burst of saves', async () => {
    const sandbox = makeSandbox('config-kill');
    let run;
    try {
      run = await startAppWithWebDriver(sandbox);
      const { session, pages, appPid } = run;
      await waitFor(() => read(configFile(sandbox)) !== null, { timeout: 20000, message: 'the first config.json' });
      // Every pin change is stored by both pages: a burst of toggles is a burst of saves.
      await session.execute(
        pages.main,
        `for (let i = 0; i < 200; i++) window.__QUILLVANE__.invoke('toggle_pin');
         return true;`,
      );
      await sleep(150);
      process.kill(appPid, 'SIGKILL');
      await sleep(300);
      const text = read(configFile(sandbox));
      const parsed = JSON.parse(text);
      assert.deepEqual(Object.keys(parsed), Object.keys(DEFAULTS));
      assert.equal(typeof parsed.pin, 'boolean');
      const leftovers = fs.readdirSync(sandbox.configDir).filter((name) => name.includes('.tmp'));
      // A temporary file may stay behind after a kill; the file itself is never damaged.
      for (const name of leftovers) assert.ok(name.startsWith('.config.json'), name);
    } finally {
      await run?.close();
      sandbox.remove();
    }
  });
});
