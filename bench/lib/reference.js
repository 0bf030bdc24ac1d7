// The reference program (bench/reference): a bare GTK window with one or two
// WebKitGTK views on a static page, started the ways the app is started.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { appBinary } from '../../tests/e2e/lib/app.js';
import { executableOf, processTree } from '../../tests/e2e/lib/processes.js';
import { waitFor, withTimeout } from '../../tests/e2e/lib/wait.js';
import { Driver, Session } from '../../tests/e2e/lib/webdriver.js';

export function referenceBinary() {
  const dir = process.env.QUILLVANE_BUILD_DIR || path.dirname(appBinary());
  const binary = path.resolve(dir, 'quillvane-bench-reference');
  if (!fs.existsSync(binary)) throw new Error(`no reference program at ${binary}: build the project with its tests`);
  // The process is found by its executable, which /proc gives without links.
  return fs.realpathSync(binary);
}

// The arguments that have the page light and dim rings `ringChanges` times a
// second (none for 0); `fromShell`: each change handed to the page in a call
// from the program's own process instead of made by the page's timers.
const ringArgs = (ringChanges, fromShell = false) =>
  ringChanges > 0 ? ['--ring-changes', String(ringChanges), ...(fromShell ? ['--changes-from-shell'] : [])] : [];

const pageArgs = (pageFile, secondPageFile) => [
  ...(pageFile ? ['--page', pageFile] : []),
  ...(secondPageFile ? ['--second-page', secondPageFile] : []),
];

// Started directly, as the app is for the CPU and memory figures: {pid, stop()}.
// `ringChanges` (per second) has its page light and dim rings as a speaking
// channel does; `fromShell` as for ringArgs; `pageFile`: the page it serves in
// place of its own; `secondPageFile`: what its second view serves instead.
export function startReference(sandbox, views, { ringChanges = 0, fromShell = false, pageFile, secondPageFile } = {}) {
  const args = ['--views', String(views), ...ringArgs(ringChanges, fromShell), ...pageArgs(pageFile, secondPageFile)];
  const child = spawn(referenceBinary(), args, {
    cwd: sandbox.root,
    env: sandbox.env(),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on('close', resolve));
  return {
    pid: child.pid,
    get running() {
      return child.exitCode === null && child.signalCode === null;
    },
    describe: () => stderr,
    async stop() {
      child.kill('SIGTERM');
      await withTimeout(exited, 5000, 'the reference program to end').catch(() => {
        for (const pid of processTree(child.pid)) {
          try {
            process.kill(pid, 'SIGKILL');
          } catch {
            // Already gone.
          }
        }
      });
    },
  };
}

// Started by WebKitWebDriver with --automation, as the app is for start-up:
// {session, handle, pid, close()}. `ringChanges` and `fromShell` as for
// startReference; `pageFile`: the page it serves in place of its own.
export async function startReferenceWithWebDriver(sandbox, { ringChanges = 0, fromShell = false, pageFile } = {}) {
  const binary = referenceBinary();
  const driver = await Driver.start(sandbox.env());
  let session = null;
  const close = async () => {
    if (session) await session.command('DELETE', '', undefined, { timeout: 10000 }).catch(() => {});
    const pid = processTree(driver.pid).find((p) => p !== driver.pid && executableOf(p) === binary);
    for (const p of pid ? processTree(pid) : []) {
      try {
        process.kill(p, 'SIGKILL');
      } catch {
        // Already gone.
      }
    }
    await driver.stop();
  };
  try {
    const value = await driver.request(
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': {
              binary,
              args: ['--automation', ...ringArgs(ringChanges, fromShell), ...pageArgs(pageFile)],
            },
          },
        },
      },
      { timeout: 30000 },
    );
    session = new Session(driver, value.sessionId);
    const pid = await waitFor(() => processTree(driver.pid).find((p) => p !== driver.pid && executableOf(p) === binary), {
      timeout: 5000,
      message: 'the reference process under the driver',
    });
    const [handle] = await session.handles();
    return { session, handle, pid, close };
  } catch (error) {
    await close();
    throw error;
  }
}
