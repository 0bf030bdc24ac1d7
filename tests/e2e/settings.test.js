// The settings window in the real app, opened from the tray, against the fake
// Discord: the signed-in account, the "only speaking users" option reaching the
// overlay, the join history's desktop notifications (a test notification
// service on the session bus) and clipboard, links handed to the desktop's
// default handler, and logging out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DEFAULT_USER } from '../../tools/fake-discord/index.js';
import { startDiscordFakes } from './lib/discord-fakes.js';
import { waitForOverlay } from './lib/discord-overlay.js';
import { makeSandbox } from './lib/sandbox.js';
import { NotificationService } from './lib/notifications.js';
import { TrayWatcher } from './lib/tray.js';
import { sleep, waitFor } from './lib/wait.js';
import { SETTINGS_URL, startAppWithWebDriver } from './lib/webdriver.js';
import { clipboardText, startOpenbox, waitForWindow } from './lib/x11.js';

// No avatar hash: nothing is fetched from Discord's image host.
const member = (id, name) => ({ user: { id, username: name.toLowerCase(), global_name: name, avatar: null }, nick: name });
const LOBBY = { id: '100', name: 'Lobby', members: [member('1001', 'Ada'), member('1002', 'Brook')] };
const rowNames = (state) => state.rows.map((row) => row.name);

// The variables through which the app tunes its own WebKit and glibc (not
// the inspector's address, which WebDriver gives the app).
const TUNING_VARIABLE = /^(WEBKIT_(?!INSPECTOR_SERVER=)|JSC_|MALLOC_ARENA_MAX=)/;

// The desktop's default handler for web addresses, as the test's own program:
// it appends each address it is started with to `opened`, and writes the
// environment it was started with to `environment`.
function installTestOpener(sandbox) {
  const opened = path.join(sandbox.root, 'opened.txt');
  const environment = path.join(sandbox.root, 'opener-environment.txt');
  const script = path.join(sandbox.root, 'test-opener.sh');
  fs.writeFileSync(
    script,
    `#!/bin/sh\nenv > '${environment}'\nprintf '%s\\n' "$1" >> '${opened}'\n`,
    { mode: 0o755 },
  );
  const applications = path.join(sandbox.dataHome, 'applications');
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(
    path.join(applications, 'qv-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  fs.writeFileSync(
    path.join(sandbox.configHome, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=qv-test-opener.desktop\nx-scheme-handler/https=qv-test-opener.desktop\n',
  );
  const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);
  return { addresses: () => lines(opened), environment: () => lines(environment) };
}

describe('the settings window', () => {
  let fakes;
  let openbox;
  let watcher;
  let notifications;
  let sandbox;
  let run;
  let opener;

  before(async () => {
    fakes = await startDiscordFakes();
    fakes.discord.setChannel(LOBBY);
    fakes.discord.setUserChannel(LOBBY.id);
    openbox = await startOpenbox();
    watcher = await TrayWatcher.start();
    notifications = await NotificationService.start();
    sandbox = makeSandbox('settings');
    opener = installTestOpener(sandbox);
    run = await startAppWithWebDriver(sandbox);
    try {
      await watcher.waitForItem();
      await waitForOverlay(run.session, run.pages.main, (s) => s.hash === '#/channel' && s.rows.length === 3, {
        message: 'the signed-in overlay listing the Lobby',
      });
    } catch (error) {
      error.message += `\n--- driver and app output\n${run.driver.output.slice(-4000)}`;
      throw error;
    }
  });

  after(async () => {
    await run?.close();
    await notifications?.stop();
    await watcher?.stop();
    await openbox?.stop();
    await fakes?.close();
    sandbox?.remove();
  });

  // The first element `xpath` finds in the settings page.
  async function element(xpath) {
    await run.session.switchTo(run.pages.settings);
    const found = await run.session.command('POST', '/element', { using: 'xpath', value: xpath });
    return Object.values(found)[0];
  }

  async function click(xpath) {
    const id = await element(xpath);
    await run.session.command('POST', `/element/${id}/click`, {});
  }

  const settingsText = () => run.session.execute(run.pages.settings, 'return document.body.innerText;');

  // The tick the settings page shows for the option labelled `label` ("true" or "false").
  const shownTick = (label) =>
    run.session.execute(
      run.pages.settings,
      `const label = [...document.querySelectorAll('label')].find((l) => l.textContent === arguments[0]);
       return label ? document.getElementById(label.htmlFor)?.getAttribute('aria-checked') ?? null : null;`,
      [label],
    );

  it('opens from the tray showing the signed-in user, the runtime and the application version', async () => {
    await watcher.click('Settings');
    await waitForWindow('Quillvane - Settings', { pid: run.appPid, accept: (w) => w.mapped });
    const text = await waitFor(
      async () => {
        const shown = await settingsText();
        return shown.includes(`${DEFAULT_USER.global_name} (${DEFAULT_USER.id})`) ? shown : undefined;
      },
      { timeout: 10000, message: 'the user name and id in the settings window' },
    );
    assert.match(text, /Token Expires \S/);
    assert.match(text, /Runtime 1\.0\.0/);
    assert.match(text, /App 0\.6\.2/);
  });

  it('lists only speaking members in the overlay once "Only show users who are speaking" is ticked', async () => {
    await click('//label[text()="Only show users who are speaking"]');
    await waitForOverlay(run.session, run.pages.main, (s) => s.rows.length === 0, { message: 'no silent member listed' });
    fakes.discord.setSpeaking(LOBBY.members[1].user.id, true);
    const speaking = await waitForOverlay(run.session, run.pages.main, (s) => s.rows.length === 1, { message: 'the speaker listed' });
    assert.deepEqual(rowNames(speaking), ['Brook']);
    fakes.discord.setSpeaking(LOBBY.members[1].user.id, false);
    await click('//label[text()="Only show users who are speaking"]');
    await waitForOverlay(run.session, run.pages.main, (s) => s.rows.length === 3, { message: 'every member listed again' });
  });

  it('notifies each join on the desktop while notifications are on, and nothing while they are off', async () => {
    await click('//button[@role="tab" and text()="Join History"]');
    await click('//label[text()="Enable join/leave notifications"]');
    await waitFor(() => fs.readFileSync(path.join(sandbox.configDir, 'config.json'), 'utf8').includes('"joinHistoryNotifications": true'), {
      message: 'the option stored',
    });
    // The page follows the stored option once the window's update event has reached it.
    await waitFor(async () => (await shownTick('Enable join/leave notifications')) === 'true', { message: 'the option shown on' });
    const markup = '<b>Cleo</b>';
    fakes.discord.addMember(LOBBY.id, member('1003', markup));
    await waitFor(() => notifications.received.length === 1, { timeout: 10000, message: 'a desktop notification' });
    assert.deepEqual(
      notifications.received.map(({ app_name, summary, body }) => ({ app_name, summary, body })),
      // The service reads bodies as markup: the name reaches it escaped, so it shows as typed.
      [{ app_name: 'Quillvane', summary: 'Join History', body: 'JOINED &lt;b&gt;Cleo&lt;/b&gt;' }],
    );

    await click('//label[text()="Enable join/leave notifications"]');
    await waitFor(() => fs.readFileSync(path.join(sandbox.configDir, 'config.json'), 'utf8').includes('"joinHistoryNotifications": false'), {
      message: 'the option stored off',
    });
    await waitFor(async () => (await shownTick('Enable join/leave notifications')) === 'false', { message: 'the option shown off' });
    fakes.discord.addMember(LOBBY.id, member('1004', 'Dov'));
    await waitFor(async () => (await settingsText()).includes('Dov'), { message: "Dov's join listed" });
    await sleep(1000);
    assert.equal(notifications.received.length, 1);
  });

  it('puts a member\'s line on the X clipboard when the name is clicked', async () => {
    await click('//ul/li/span[text()="Dov"]');
    const copied = await waitFor(
      async () => {
        const text = await clipboardText();
        return text !== null && text.startsWith('Dov ') ? text : undefined;
      },
      { timeout: 10000, message: 'the line on the clipboard' },
    );
    assert.match(copied, /^Dov \(join\) <@1004> <t:\d{10}:R>$/);
    assert.match(await settingsText(), /User Info Copied/);
  });

  it('hands a footer link to the default handler and stays on its page', async () => {
    // The copy toast covers the footer's right part until it closes by itself.
    await waitFor(async () => !(await settingsText()).includes('User Info Copied'), { timeout: 10000, message: 'the toast gone' });
    await click('//a[text()="github repo"]');
    await waitFor(() => opener.addresses().length === 1, { timeout: 10000, message: 'the test opener started' });
    assert.deepEqual(opener.addresses(), ['https://github.com/quillvane/quillvane']);
    // The browser runs with the environment the app was given, not with the
    // choices the app made for its own web views.
    const given = Object.entries(process.env).map(([name, value]) => `${name}=${value}`);
    const tuning = (lines) => lines.filter((line) => TUNING_VARIABLE.test(line)).sort();
    assert.deepEqual(tuning(opener.environment()), tuning(given));
    assert.equal(await run.session.url(), SETTINGS_URL);
    assert.deepEqual(await run.session.handles().then((handles) => handles.length), 2);
  });

  it('returns the overlay to its start on "Confirm Logout"', async () => {
    await click('//button[@role="tab" and text()="General"]');
    await click('//button[text()="Logout"]');
    await click('//button[text()="Confirm Logout"]');
    await waitFor(async () => (await settingsText()).includes('Please Login to use Quillvane'), { message: 'the pane logged out' });
    const overlay = await waitForOverlay(run.session, run.pages.main, (s) => s.hash === '#/', { message: 'the overlay at its start' });
    assert.deepEqual(overlay.storage, { discord_access_token: null, discord_access_token_expiry: null, user_data: null });
  });
});
