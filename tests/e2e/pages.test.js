// Both web views through WebDriver: URLs, scripts in each page (the hidden
// settings page included), window labels and document titles.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startWaitingDiscord } from './lib/discord.js';
import { makeSandbox } from './lib/sandbox.js';
import { OVERLAY_URL, SETTINGS_URL, startAppWithWebDriver } from './lib/webdriver.js';
import { waitForWindow } from './lib/x11.js';

// How long the shell waits for the overlay's first paint before it loads the other pages.
const FIRST_PAINT_WAIT_MS = 5000;

describe('pages under WebDriver', () => {
  let sandbox;
  let run;
  // Before the app was started: its wait for the first paint began later.
  let startedAt;
  let discord;

  // A Discord that holds sign-in keeps the overlay on its start route: without
  // one, its failed connection moves it to the error route while the settings
  // page is still loading, and the overlay's URL would depend on timing.
  before(async () => {
    discord = await startWaitingDiscord();
    sandbox = makeSandbox('pages');
    startedAt = Date.now();
    run = await startAppWithWebDriver(sandbox);
  });

  after(async () => {
    await run?.close();
    sandbox?.remove();
    await discord?.close();
  });

  it('finds the overlay and the settings page by URL', async () => {
    const { session, pages } = run;
    assert.equal(await session.handles().then((h) => h.length), 2);
    await session.switchTo(pages.main);
    assert.equal(await session.url(), OVERLAY_URL);
    await session.switchTo(pages.settings);
    assert.equal(await session.url(), SETTINGS_URL);
  });

  // Both pages share one web process: the settings page's scripts would
  // otherwise run between the overlay's render and its first frame. When the
  // overlay has not painted within 5 s (a busy machine), the settings page
  // loads anyway: then it must be the shell's wait that ran out.
  it('starts loading the settings page only once the overlay has painted, or once the wait for that paint ran out', async () => {
    const { session, pages } = run;
    const paintedAt = await session.execute(
      pages.main,
      "const paint = performance.getEntriesByName('first-contentful-paint')[0]; return paint ? performance.timeOrigin + paint.startTime : null;",
    );
    const settingsStartedAt = await session.execute(pages.settings, 'return performance.timeOrigin;');
    assert.notEqual(paintedAt, null, 'the overlay has painted');
    if (settingsStartedAt >= paintedAt) return;
    const early = `settings navigated ${paintedAt - settingsStartedAt} ms before the overlay painted`;
    assert.match(sandbox.readLog(), /the first page has not painted within 5000 ms; the other pages load now/, `${early}, and the shell's wait did not run out`);
    const sinceStart = settingsStartedAt - startedAt;
    assert.ok(sinceStart >= FIRST_PAINT_WAIT_MS, `${early}, ${sinceStart} ms after the app was started`);
  });

  it('runs scripts in both pages while settings is hidden, each knowing its window label', async () => {
    const { session, pages, appPid } = run;
    const settingsWindow = await waitForWindow('Quillvane - Settings', { pid: appPid });
    assert.equal(settingsWindow.mapped, false);
    for (const [label, handle] of Object.entries(pages)) {
      const answer = await session.execute(
        handle,
        'return [window.__QUILLVANE__.metadata.currentWindow.label, window.__QUILLVANE__.metadata.currentWebview.label, 6 * 7];',
      );
      assert.deepEqual(answer, [label, label, 42], `page of ${label}`);
    }
  });

  it('titles both windows, whatever the pages call their documents', async () => {
    // The setup hook sets the documents' titles once, at start-up, in whatever
    // document each view holds then; the page's own title may replace it when
    // it loads. What a user sees, the windows' titles, never changes.
    const { appPid } = run;
    for (const title of ['Quillvane - Main', 'Quillvane - Settings']) {
      const window = await waitForWindow(title, { pid: appPid });
      assert.ok(window, title);
    }
  });
});
