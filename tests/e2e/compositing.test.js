// The overlay is see-through only where a compositing manager runs: without
// one the log says so once, it follows a compositing manager that starts or
// ends later, and says nothing when one runs from the start.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { startApp } from './lib/app.js';
import { startWaitingDiscord } from './lib/discord.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';
import { startXcompmgr, waitForWindow } from './lib/x11.js';

const NEEDS_COMPOSITING =
  'The overlay needs a compositing manager to be see-through: none runs on this screen, so the overlay is drawn ' +
  'as an opaque box (start one, such as picom or xcompmgr)';
const NOW_COMPOSITED = 'A compositing manager runs on the screen now: the overlay is see-through';

// The shell's warnings and infos, without their time stamps, e.g. "WARN The overlay …".
function shellRecords(sandbox) {
  return (sandbox.readLog() ?? '')
    .split('\n')
    .map((line) => /\]\[quillvane\]\[(WARN|INFO)\] (.*)$/.exec(line))
    .filter(Boolean)
    .map(([, level, message]) => `${level} ${message}`);
}

// Runs the app until its setup hook has written its records, then `body`.
async function withApp(body) {
  const sandbox = makeSandbox('compositing');
  const discord = await startWaitingDiscord();
  const app = startApp(sandbox);
  try {
    await waitForWindow('Quillvane - Main', { pid: app.pid, accept: (w) => w.mapped });
    await waitFor(() => shellRecords(sandbox).includes('INFO Log level set to: info'), {
      timeout: 10000,
      message: 'the setup hook to run',
    });
    await body(sandbox);
  } catch (error) {
    error.message += `\n${app.describe()}\n--- log\n${sandbox.readLog()}`;
    throw error;
  } finally {
    await app.kill();
    await discord.close();
    sandbox.remove();
  }
}

describe('compositing manager', { timeout: 90000 }, () => {
  it('without one, the log warns once; one that starts later and ends again is followed', async () => {
    await withApp(async (sandbox) => {
      await sleep(1500);
      assert.deepEqual(shellRecords(sandbox), ['INFO Log level set to: info', `WARN ${NEEDS_COMPOSITING}`]);

      const compositor = await startXcompmgr();
      try {
        await waitFor(() => shellRecords(sandbox).includes(`INFO ${NOW_COMPOSITED}`), {
          timeout: 10000,
          message: 'the change to be followed',
        });
      } finally {
        await compositor.stop();
      }
      await waitFor(() => shellRecords(sandbox).length === 4, { timeout: 10000, message: 'the loss to be followed' });
      assert.deepEqual(shellRecords(sandbox), [
        'INFO Log level set to: info',
        `WARN ${NEEDS_COMPOSITING}`,
        `INFO ${NOW_COMPOSITED}`,
        `WARN ${NEEDS_COMPOSITING}`,
      ]);
    });
  });

  it('with one from the start, the log says nothing of it', async () => {
    const compositor = await startXcompmgr();
    try {
      await withApp(async (sandbox) => {
        await sleep(1500);
        assert.deepEqual(shellRecords(sandbox), ['INFO Log level set to: info']);
      });
    } finally {
      await compositor.stop();
    }
  });
});
