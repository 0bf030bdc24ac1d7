// The tray icon in a legacy (XEmbed) tray, the fallback when no
// StatusNotifierItem host runs: tint2 under openbox. Reference icons showing
// the pin images beside the app's tell, pixel for pixel, which image the
// app's icon shows, at once after each change however quickly they follow.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { waitForOverlay } from './lib/discord-overlay.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { startOpenbox } from './lib/x11.js';
import { screenPixels, startReferenceIcons, startTint2, trayIcoPng, windowsOfClass } from './lib/xembed-tray.js';

// Longer than an icon takes to be drawn; shorter than the seconds GTK's icon
// theme waits before it looks for new files.
const SHOWN_WITHIN_MS = 1500;

describe('tray icon in a legacy XEmbed tray', { timeout: 180000 }, () => {
  let sandbox;
  let openbox;
  let tint2;
  let references;
  let run;

  // The pixels of the one icon whose WM_CLASS is `name`.
  async function iconPixels(name) {
    const [icon, ...more] = await windowsOfClass(name);
    assert.ok(icon && more.length === 0, `one tray icon of class ${name}`);
    return screenPixels(icon);
  }

  // Waits until the app's icon shows the reference image `name`; fails with
  // what it showed instead.
  async function expectAppIcon(name, why) {
    const expected = await iconPixels(name);
    let shown;
    try {
      await waitFor(async () => (shown = await iconPixels('quillvane')).equals(expected), { timeout: SHOWN_WITHIN_MS, interval: 100 });
    } catch {
      assert.fail(`${why}: the tray icon does not show the ${name} image (${differingPixels(shown, expected)} of ${expected.length / 3} pixels differ)`);
    }
  }

  const differingPixels = (a, b) => {
    let count = 0;
    for (let i = 0; i < b.length; i += 3) if (!a || a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) count++;
    return count;
  };

  // The tray's image files: name → inode and modification time.
  function trayFiles() {
    const files = {};
    for (const folder of fs.readdirSync(sandbox.runtimeDir).filter((name) => name.startsWith('quillvane-tray-'))) {
      for (const name of fs.readdirSync(path.join(sandbox.runtimeDir, folder))) {
        const stat = fs.statSync(path.join(sandbox.runtimeDir, folder, name));
        files[name] = `${stat.ino}@${stat.mtimeMs}`;
      }
    }
    return files;
  }

  before(async () => {
    sandbox = makeSandbox('tray-xembed');
    for (const [name, array] of [['unpinned', 'kUnpinnedIco'], ['pinned', 'kPinnedIco']]) {
      fs.writeFileSync(path.join(sandbox.root, `${name}.png`), trayIcoPng(array, 64));
    }
    openbox = await startOpenbox();
    tint2 = await startTint2();
    references = await startReferenceIcons({
      'qv-e2e-unpinned': path.join(sandbox.root, 'unpinned.png'),
      'qv-e2e-pinned': path.join(sandbox.root, 'pinned.png'),
    });
    // No Discord runs: the overlay fails to connect and unpins.
    run = await startAppWithWebDriver(sandbox);
  });

  after(async () => {
    await run?.close();
    await references?.stop();
    await tint2?.stop();
    await openbox?.stop();
    sandbox?.remove();
  });

  it('the two reference images differ on screen', async () => {
    assert.ok(!(await iconPixels('qv-e2e-unpinned')).equals(await iconPixels('qv-e2e-pinned')));
  });

  it('shows the unpinned image after a start without Discord, whose failed connection unpins again', async () => {
    await waitFor(async () => (await windowsOfClass('quillvane')).length === 1, { timeout: 15000, message: "the app's tray icon" });
    await waitForOverlay(run.session, run.pages.main, (s) => s.hash === '#/error', { message: 'the error view' });
    const files = trayFiles();
    await sleep(500);  // the unpin follows the error view
    await expectAppIcon('qv-e2e-unpinned', 'after the failed connection');
    assert.equal(Object.keys(files).length, 1, 'one image file');
    assert.deepEqual(trayFiles(), files, 'the unchanged image is not written again');
  });

  it('shows each image at once when pin and unpin follow within a second', async () => {
    const unpinnedFiles = trayFiles();
    const togglePin = async () => assert.deepEqual(await run.session.invoke(run.pages.main, 'toggle_pin'), { ok: null });
    await togglePin();
    await expectAppIcon('qv-e2e-pinned', 'after the pin');
    await togglePin();
    await expectAppIcon('qv-e2e-unpinned', 'after the unpin');
    await togglePin();
    await togglePin();
    await expectAppIcon('qv-e2e-unpinned', 'after a pin and an unpin back to back');
    const files = trayFiles();
    for (const [name, stamp] of Object.entries(unpinnedFiles)) assert.equal(files[name], stamp, 'the unpinned file was kept as it was');
  });
});
