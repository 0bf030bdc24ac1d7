// The log file: which of the shell's start-up records LOG_LEVEL lets through,
// the line format with its UTC time stamp, and the size rule at start.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { startApp } from './lib/app.js';
import { makeSandbox } from './lib/sandbox.js';
import { startXcompmgr, waitForWindow } from './lib/x11.js';

// Runs the app until its start has finished, ends it with SIGTERM and hands
// the sandbox and the run's time span to `body`. The overlay is mapped before
// the rest of the start; the settings window is made in the same step as the
// setup hook's run, so once it exists the hook's records are written.
async function runOnce({ env = {}, prepare = () => {} } = {}, body) {
  const sandbox = makeSandbox('log');
  prepare(sandbox);
  const startedAt = new Date();
  const app = startApp(sandbox, { env });
  try {
    await waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.mapped });
    await waitForWindow('Quillvane - Settings', { pid: app.pid });
    assert.equal((await app.stop('SIGTERM')).code, 0);
    await body({ sandbox, startedAt, endedAt: new Date(), log: sandbox.readLog() });
  } catch (error) {
    error.message += `\n${app.describe()}\n--- log\n${sandbox.readLog()}`;
    throw error;
  } finally {
    await app.kill();
    sandbox.remove();
  }
}

const RECORD_LINE = /^\[(\d{4})-(\d{2})-(\d{2})\]\[(\d{2}):(\d{2}):(\d{2})\]\[([^\]]*)\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] (.*)$/;
const STARTING = '[quillvane][DEBUG] starting app...';
const levelRecord = (text) => `[quillvane][INFO] Log level set to: ${text}`;

// Lines of the shell's own records, without their time stamps.
function shellRecords(log) {
  return log
    .split('\n')
    .filter((line) => line.includes('][quillvane]['))
    .map((line) => line.slice(line.indexOf('][quillvane][') + 1));
}

describe('log file', () => {
  // A composited screen, as on an ordinary desktop: without one the shell
  // adds a warning about the overlay's transparency to its start-up records.
  let compositor;
  before(async () => {
    compositor = await startXcompmgr();
  });
  after(async () => {
    await compositor?.stop();
  });

  // LOG_LEVEL value (undefined: unset) -> the shell's start-up records in the file, in order.
  const levels = [
    [undefined, [levelRecord('info')]],
    ['Debug', [STARTING, levelRecord('Debug')]],
    ['Trace', [STARTING, levelRecord('Trace')]],
    ['DEBUG', [STARTING, levelRecord('DEBUG')]],
    ['info', [levelRecord('info')]],
    ['verbose', [levelRecord('verbose')]],
    [' debug', [levelRecord(' debug')]],
    ['', [levelRecord('')]],
    ['warn', []],
    ['error', []],
    ['off', []],
    ['OFF', []],
  ];
  for (const [value, expected] of levels) {
    it(`LOG_LEVEL ${value === undefined ? 'unset' : JSON.stringify(value)}: ${expected.length === 0 ? 'no start-up record' : expected.map((r) => JSON.stringify(r.split('] ')[1])).join(', ')}`, async () => {
      await runOnce({ env: { LOG_LEVEL: value } }, async ({ log }) => {
        assert.deepEqual(shellRecords(log ?? ''), expected);
      });
    });
  }

  it('writes one line per record with the UTC date and time, target and level, ended by a line feed', async () => {
    // A zone 14 hours east of UTC: a local time stamp would not match.
    await runOnce({ env: { LOG_LEVEL: 'debug', TZ: 'Etc/GMT-14' } }, async ({ log, startedAt, endedAt }) => {
      assert.ok(log.endsWith('\n'), 'the last line ends with a line feed');
      assert.ok(!log.includes('\r'), 'no carriage return');
      const lines = log.slice(0, -1).split('\n');
      const mine = lines.filter((line) => line.includes('][quillvane]['));
      assert.equal(mine.length, 2);
      for (const line of mine) {
        const match = RECORD_LINE.exec(line);
        assert.ok(match, `line format: ${JSON.stringify(line)}`);
        const [, year, month, day, hour, minute, second] = match.map(Number);
        const stamp = Date.UTC(year, month - 1, day, hour, minute, second);
        assert.ok(
          stamp >= Math.floor(startedAt.getTime() / 1000) * 1000 - 1000 && stamp <= endedAt.getTime() + 1000,
          `time stamp ${line.slice(0, 22)} lies within the run (${startedAt.toISOString()} .. ${endedAt.toISOString()}) in UTC`,
        );
      }
      assert.match(mine[0], /\]\[quillvane\]\[DEBUG\] starting app\.\.\.$/);
      assert.match(mine[1], /\]\[quillvane\]\[INFO\] Log level set to: debug$/);
    });
  });

  // A seeded log of exactly `size` bytes in whole lines.
  function seedLog(sandbox, size) {
    const line = '[2020-01-01][00:00:00][seed][INFO] an earlier run\n';
    let text = line.repeat(Math.floor((size - 1) / line.length));
    text += 'x'.repeat(size - text.length - 1) + '\n';
    assert.equal(Buffer.byteLength(text), size);
    fs.mkdirSync(sandbox.logDir, { recursive: true });
    fs.writeFileSync(sandbox.logFile, text);
    return text;
  }

  it('keeps a log of exactly 40000 bytes and appends to it', async () => {
    let seeded;
    await runOnce({ prepare: (sandbox) => (seeded = seedLog(sandbox, 40000)) }, async ({ log }) => {
      assert.ok(log.startsWith(seeded), 'the earlier content stays in front');
      assert.deepEqual(shellRecords(log.slice(seeded.length)), [levelRecord('info')]);
    });
  });

  it('replaces a log of 40001 bytes with a new one', async () => {
    await runOnce({ prepare: (sandbox) => seedLog(sandbox, 40001) }, async ({ log }) => {
      assert.ok(!log.includes('an earlier run'), 'nothing of the earlier file is left');
      assert.ok(log.length < 40001);
      assert.deepEqual(shellRecords(log), [levelRecord('info')]);
    });
  });

  it('creates the log folder with the identifier folder above it', async () => {
    await runOnce({}, async ({ sandbox, log }) => {
      assert.ok(fs.statSync(sandbox.logDir).isDirectory());
      assert.deepEqual(shellRecords(log), [levelRecord('info')]);
    });
  });
});
