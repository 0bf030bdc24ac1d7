// The overlay's title bar in the real app under a window manager: the pin
// button makes the overlay click-through, drops the bar and sends its usage
// event to the (fake) telemetry ingest, a drag of the title moves the window
// by the drag distance, and a double press changes nothing.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { startWaitingDiscord } from './lib/discord.js';
import { makeSandbox } from './lib/sandbox.js';
import { startTelemetryIngest } from './lib/telemetry-ingest.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { clickAt, startOpenbox, startProbeAround, waitForWindow, windowInfo } from './lib/x11.js';

const xdotool = (...args) => promisify(execFile)('xdotool', args.map(String), { timeout: 15000 });

describe('the overlay title bar', () => {
  let sandbox;
  let discord;
  let openbox;
  let ingest;
  let run;

  before(async () => {
    sandbox = makeSandbox('nav-bar');
    discord = await startWaitingDiscord();
    ingest = await startTelemetryIngest();
    openbox = await startOpenbox();
    run = await startAppWithWebDriver(sandbox);
    await waitFor(
      async () => (await run.session.execute(run.pages.main, 'return document.body.innerText;')).includes('Quillvane'),
      { message: 'the title bar' },
    );
  });

  after(async () => {
    await run?.close();
    await openbox?.stop();
    await ingest?.close();
    await discord?.close();
    sandbox?.remove();
  });

  const overlayWindow = () => waitForWindow('Quillvane - Main', { pid: run.appPid, accept: (w) => w.mapped });

  // The screen position of the centre of the first element `selector` finds in the overlay.
  async function centreOf(selector) {
    const main = await overlayWindow();
    const box = await run.session.execute(
      run.pages.main,
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: r.left + r.width / 2, y: r.top + r.height / 2, ratio: window.devicePixelRatio };`,
      [selector],
    );
    return { x: Math.round(main.x + box.x * box.ratio), y: Math.round(main.y + box.y * box.ratio) };
  }

  it('moves the window by the distance its title is dragged', async () => {
    const before = await overlayWindow();
    const start = await centreOf('[data-quillvane-drag-region] span');
    await xdotool('mousemove', start.x, start.y);
    await sleep(200);
    await xdotool('mousedown', 1);
    for (let step = 1; step <= 10; step += 1) {
      await xdotool('mousemove', start.x + step * 12, start.y + step * 7);
      await sleep(50);
    }
    await xdotool('mouseup', 1);
    const moved = await waitFor(
      async () => {
        const now = await windowInfo(before.id);
        return now.x === before.x + 120 && now.y === before.y + 70 ? now : undefined;
      },
      { timeout: 5000, message: 'the overlay moved by (120, 70)' },
    );
    assert.deepEqual([moved.width, moved.height], [before.width, before.height]);
  });

  it('leaves the window as it is on a double press of the title', async () => {
    const before = await overlayWindow();
    const title = await centreOf('[data-quillvane-drag-region] span');
    await xdotool('mousemove', title.x, title.y);
    await sleep(200);
    await xdotool('click', '--repeat', 2, '--delay', 80, 1);
    await sleep(1000);
    const after = await windowInfo(before.id);
    assert.deepEqual([after.x, after.y, after.width, after.height], [before.x, before.y, before.width, before.height]);
  });

  it('pins on a click of the pin icon: click-through, no title bar, the pin stored and tracked', async () => {
    const main = await overlayWindow();
    const probe = await startProbeAround(main, 'qv-e2e probe below the overlay');
    try {
      await waitForWindow('Quillvane - Main', { pid: run.appPid, accept: (w) => w.mapped });
      const pinIcon = await centreOf("button[title='Enable pin'] svg");
      await clickAt(pinIcon.x, pinIcon.y);
      const configFile = path.join(sandbox.configDir, 'config.json');
      await waitFor(() => fs.existsSync(configFile) && JSON.parse(fs.readFileSync(configFile, 'utf8')).pin === true, {
        message: 'config.json holding "pin": true',
      });
      await waitFor(
        async () => (await run.session.execute(run.pages.main, "return document.querySelectorAll('[data-quillvane-drag-region]').length;")) === 0,
        { message: 'the title bar gone' },
      );
      assert.equal(await run.session.execute(run.pages.main, 'return window.location.hash;'), '#/channel');
      const pinLine = '{"event":"pin","status":1}';
      await waitFor(() => ingest.lines('quillvane-prod').includes(pinLine), {
        timeout: 15000,
        message: `the ingest receiving ${pinLine}`,
      }).catch((error) => {
        error.message += `\nreceived: ${JSON.stringify(ingest.uploads())}\nrefused: ${JSON.stringify(ingest.refused())}`;
        throw error;
      });
      assert.equal(ingest.lines('quillvane-prod').filter((line) => line === pinLine).length, 1, 'tracked once');

      const presses = probe.presses.length;
      await clickAt(main.x + 40, main.y + main.height - 40);
      await waitFor(() => probe.presses.length > presses, { timeout: 5000, message: 'the click reaching the window below' });
    } finally {
      await probe.stop();
    }
  });
});
