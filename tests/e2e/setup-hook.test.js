// What the setup hook gives the windows: the overlay always on top without a
// frame, the settings window its fixed size whatever size was saved.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { makeSandbox } from './lib/sandbox.js';
import { stateEntry } from './lib/window-state.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { frameExtents, motifHints, netWmState, startOpenbox, waitForWindow } from './lib/x11.js';

const MWM_HINTS_DECORATIONS = 1 << 1;

describe('setup hook under openbox', { timeout: 120000 }, () => {
  let sandbox;
  let openbox;
  let run;

  before(async () => {
    sandbox = makeSandbox('setup-hook');
    sandbox.writeConfigFile(
      '.window-state.json',
      JSON.stringify({ settings: stateEntry({ width: 800.0, height: 900.0, x: 300, y: 200 }) }, null, 2),
    );
    openbox = await startOpenbox();
    run = await startAppWithWebDriver(sandbox);
  });

  after(async () => {
    await run?.close();
    await openbox?.stop();
    sandbox?.remove();
  });

  it('keeps the overlay above other windows, without decorations, and leaves settings hidden', async () => {
    const main = await waitForWindow('Quillvane - Main', { pid: run.appPid, accept: (w) => w.mapped });
    assert.ok((await netWmState(main.id)).includes('_NET_WM_STATE_ABOVE'), 'main has _NET_WM_STATE_ABOVE');
    const hints = await motifHints(main.id);
    assert.ok(hints && hints[0] & MWM_HINTS_DECORATIONS, `main asks for no decorations: ${JSON.stringify(hints)}`);
    assert.equal(hints[2], 0);
    assert.deepEqual(await frameExtents(main.id), { left: 0, right: 0, top: 0, bottom: 0 }, 'openbox draws no frame');
    const settings = await waitForWindow('Quillvane - Settings', { pid: run.appPid });
    assert.equal(settings.mapped, false);
  });

  it('shows settings at 600 x 400 at its saved position, whatever size was saved', async () => {
    assert.deepEqual(await run.session.invoke(run.pages.main, 'open_settings', { update: false }), { ok: null });
    const settings = await waitForWindow('Quillvane - Settings', { pid: run.appPid, accept: (w) => w.mapped });
    assert.deepEqual([settings.width, settings.height], [600, 400]);
    const frame = await frameExtents(settings.id);
    assert.ok(frame && frame.top > 0, `the settings window keeps its frame: ${JSON.stringify(frame)}`);
    assert.deepEqual([settings.x - frame.left, settings.y - frame.top], [300, 200], 'the frame sits at the saved position');
    assert.ok(!(await netWmState(settings.id)).includes('_NET_WM_STATE_ABOVE'), 'settings is not kept above');
  });
});
