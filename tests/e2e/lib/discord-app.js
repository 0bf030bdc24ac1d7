// The real app under WebKitWebDriver for the Discord tests. The overlay page
// changes its URL as soon as the session client navigates (".../index.html#/channel",
// "#/error"), which can happen before the pages are looked up, so the overlay is
// found by the URL of its document, whatever the route. Ending a run stops the
// app's whole process tree before the driver: the app and its WebKit processes
// inherit the driver's output pipes, and a driver whose pipes stay open never
// reports its end.
import { isAlive, processTree } from './processes.js';
import { waitFor, withTimeout } from './wait.js';
import { Driver, OVERLAY_URL, SETTINGS_URL } from './webdriver.js';

async function findPages(session, timeout = 20000) {
  let seen = [];
  return waitFor(
    async () => {
      const found = {};
      seen = [];
      for (const handle of await session.handles()) {
        await session.switchTo(handle);
        const url = await session.url();
        seen.push(url);
        if (url === OVERLAY_URL || url.startsWith(`${OVERLAY_URL}#`)) found.main = handle;
        else if (url === SETTINGS_URL) found.settings = handle;
      }
      return found.main && found.settings ? found : undefined;
    },
    { timeout, interval: 200, message: `the overlay and settings pages (URLs seen: ${JSON.stringify(seen)})` },
  );
}

async function waitUntilEnded(pids, ms) {
  try {
    await waitFor(() => pids.every((pid) => !isAlive(pid)), { timeout: ms, interval: 100, message: 'the app to end' });
    return true;
  } catch {
    return false;
  }
}

function signal(pids, name) {
  for (const pid of pids) {
    try {
      if (isAlive(pid)) process.kill(pid, name);
    } catch {
      // Already gone.
    }
  }
}

// Ends a run: the session (which closes the overlay's view and so ends the app),
// then SIGTERM, then SIGKILL for whatever of the app's tree is left, then the driver.
async function endRun(driver, session, appPid) {
  if (session) await session.delete();
  if (appPid) {
    const tree = processTree(appPid);
    if (!(await waitUntilEnded([appPid], 3000))) {
      signal([appPid], 'SIGTERM');
      await waitUntilEnded([appPid], 3000);
    }
    if (!(await waitUntilEnded(tree, 2000))) {
      signal(tree, 'SIGKILL');
      await waitUntilEnded(tree, 3000);
    }
  }
  await withTimeout(driver.stop(), 10000, `WebKitWebDriver (pid ${driver.pid}) to end`).catch(() => {});
}

// Starts the app through WebKitWebDriver in `sandbox`: {driver, session, pages, appPid, close()}.
export async function startOverlayApp(sandbox, { timeout = 30000 } = {}) {
  const driver = await Driver.start(sandbox.env());
  let session = null;
  let appPid = null;
  try {
    session = await driver.newSession({ timeout });
    appPid = await waitFor(() => driver.appPid(), { timeout: 5000, message: 'the app process under the driver' });
    const pages = await findPages(session);
    return { driver, session, pages, appPid, close: () => endRun(driver, session, appPid) };
  } catch (error) {
    appPid ??= driver.appPid();
    await endRun(driver, session, appPid);
    error.message += `\n--- driver and app output\n${driver.output.slice(-4000)}`;
    throw error;
  }
}

// Runs `body(run)` with a started app and always ends the run; a failure gets the app's output.
export async function withOverlayApp(sandbox, body) {
  const run = await startOverlayApp(sandbox);
  try {
    return await body(run);
  } catch (error) {
    error.message += `\n--- driver and app output\n${run.driver.output.slice(-4000)}`;
    throw error;
  } finally {
    await run.close();
  }
}
