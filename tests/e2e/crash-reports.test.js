// Crash reports from the real app. The test build quillvane-crash-reporting
// carries a crash-report address on loopback (QUILLVANE_TEST_CRASH_PORT), where
// the fake crash-report service listens; the pages reach it through the web
// view's own network access, never through the shell.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, it } from 'node:test';
import { startFakeCrashReport } from '../../tools/fake-crash-report/index.js';
import { appBinary } from './lib/app.js';
import { startWaitingDiscord } from './lib/discord.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';

const CRASH_PORT = Number(process.env.QUILLVANE_TEST_CRASH_PORT || 47444);

// The crash-reporting build beside the app under test, with its UI bundle.
function crashReportingBuild() {
  const binary = path.resolve(process.env.QUILLVANE_CRASH_BIN || path.join(path.dirname(appBinary()), 'quillvane-crash-reporting'));
  if (!fs.existsSync(binary)) {
    throw new Error(`no crash-reporting build at ${binary}: configure with -DQUILLVANE_TEST_CRASH_DSN (scripts/test does) or set QUILLVANE_CRASH_BIN`);
  }
  return { binary, bundle: path.join(path.dirname(binary), 'ui-dist-crash-reporting') };
}

const THROW_IN_A_TIMER = `setTimeout(() => { throw new Error(arguments[0]); }, 0); return true;`;
const RENDERED = `return document.getElementById('root').childElementCount > 0;`;

describe('crash reports from the real app', () => {
  let sandbox;
  let discord;
  let crash;
  let run;

  beforeEach(async () => {
    sandbox = makeSandbox('crash-reports');
    discord = await startWaitingDiscord();
    crash = await startFakeCrashReport({ port: CRASH_PORT });
  });

  afterEach(async () => {
    await run?.close();
    run = undefined;
    await crash.close();
    await discord.close();
    sandbox.remove();
  });

  async function start() {
    const build = crashReportingBuild();
    run = await startAppWithWebDriver(sandbox, { binary: build.binary });
    for (const handle of Object.values(run.pages)) {
      await waitFor(() => run.session.execute(handle, RENDERED), { timeout: 15000, message: 'the page rendered' });
    }
    return build;
  }

  it("sends the overlay page's uncaught error, once, from the web view with its build stamps", async () => {
    const { bundle } = await start();
    await run.session.execute(run.pages.main, THROW_IN_A_TIMER, ['thrown in the overlay of the real app']);

    const isTheReport = (item) => item.type === 'event' && item.payload.exception?.values?.[0]?.value === 'thrown in the overlay of the real app';
    const [report] = await crash.waitForItems(isTheReport, { timeout: 15000 });
    await sleep(1000);
    assert.equal(crash.items().filter(isTheReport).length, 1, 'reported once');

    const event = report.payload;
    const exception = event.exception.values[0];
    assert.equal(event.level, 'error');
    assert.equal(exception.mechanism.handled, false);
    assert.match(event.release, /^[0-9a-f]{40}$/);
    assert.match(event.request.url, /^quillvane:\/\/localhost\//);
    // The web view's own request: the page's origin and WebKit's user agent, not the shell's HTTP client.
    assert.equal(report.request.headers.origin, 'quillvane://localhost');
    assert.match(report.request.headers['user-agent'], /AppleWebKit/);
    // Stack frames name their scripts with the debug ids of the source maps kept in the build.
    const images = event.debug_meta?.images ?? [];
    assert.ok(images.length > 0, `debug images in ${JSON.stringify(event.debug_meta)}`);
    for (const image of images) {
      const map = JSON.parse(fs.readFileSync(path.join(bundle, `${new URL(image.code_file).pathname}.map`), 'utf8'));
      assert.equal(map.debug_id, image.debug_id, image.code_file);
    }
  });

  it('sends nothing from either page when config.json turns telemetry off', async () => {
    sandbox.writeConfigFile('config.json', '{ "telemetry": false }');
    await start();
    for (const handle of Object.values(run.pages)) {
      await run.session.execute(handle, THROW_IN_A_TIMER, ['thrown with telemetry off']);
      await run.session.execute(handle, `window.location.hash = '#/channel'; return true;`);
    }
    await sleep(3000);
    assert.deepEqual(crash.requests(), []);
  });
});
