// Member names from Discord that would break texts, through the real app: a
// lone UTF-16 surrogate, a NUL, other C0 controls, a right-to-left override
// and a 100 KB name. Each join still reaches the join history; the desktop
// notification, the copied line on the X clipboard and the toast hold the
// whole name, its controls visible, an override isolated, a long name cut.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startDiscordFakes } from './lib/discord-fakes.js';
import { waitForOverlay } from './lib/discord-overlay.js';
import { NotificationService } from './lib/notifications.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';
import { clipboardText, startOpenbox, waitForWindow } from './lib/x11.js';

const FSI = '\u2068';
const PDI = '\u2069';
const RLO = '\u202e';
const LONG = 'x'.repeat(100 * 1024);
const CUT = `${'x'.repeat(63)}…`;

const member = (id, name) => ({ user: { id, username: `user${id}`, global_name: name, avatar: null }, nick: name });
const LOBBY = { id: '100', name: 'Lobby', members: [member('1001', 'Ada')] };

// name sent by Discord → the row's text, the notification body, the copied name, the toast's name
const NAMES = [
  { what: 'a lone surrogate', name: 'a\ud800b', row: 'a\ufffdb', body: 'JOINED a\ufffdb', copied: 'a\ufffdb', toast: 'a\ufffdb' },
  { what: 'a NUL', name: 'a\u0000b', row: 'a\u0000b', body: 'JOINED a␀b', copied: 'a␀b', toast: 'a␀b' },
  { what: 'C0 controls', name: 'a\nb\tc\u001bd', row: 'a\nb\tc\u001bd', body: 'JOINED a␊b␉c␛d', copied: 'a␊b␉c␛d', toast: 'a␊b␉c␛d' },
  { what: 'a right-to-left override', name: `${RLO}txt.exe`, row: `${RLO}txt.exe`, body: `JOINED ${FSI}${RLO}txt.exe${PDI}`, copied: `${FSI}${RLO}txt.exe${PDI}`, toast: `${FSI}${RLO}txt.exe${PDI}` },
  { what: 'a 100 KB name', name: LONG, row: LONG, body: `JOINED ${CUT}`, copied: LONG, toast: CUT },
];

describe('member names that would break texts', () => {
  let fakes;
  let openbox;
  let notifications;
  let sandbox;
  let run;

  before(async () => {
    fakes = await startDiscordFakes();
    fakes.discord.setChannel(LOBBY);
    fakes.discord.setUserChannel(LOBBY.id);
    openbox = await startOpenbox();
    notifications = await NotificationService.start();
    sandbox = makeSandbox('join-names');
    sandbox.writeConfigFile('config.json', JSON.stringify({ joinHistoryNotifications: true }));
    run = await startAppWithWebDriver(sandbox);
    try {
      await waitForOverlay(run.session, run.pages.main, (s) => s.hash === '#/channel' && s.rows.length === 2, {
        message: 'the signed-in overlay listing the Lobby',
      });
      // Clicks reach only a shown window.
      assert.deepEqual(await run.session.invoke(run.pages.main, 'open_settings', { update: false }), { ok: null });
      await waitForWindow('Quillvane - Settings', { pid: run.appPid, accept: (w) => w.mapped });
      await click('//button[@role="tab" and text()="Join History"]');
      await waitFor(() => settings(`return document.getElementById([...document.querySelectorAll('label')]
        .find((l) => l.textContent === 'Enable join/leave notifications')?.htmlFor)?.getAttribute('aria-checked') === 'true';`), {
        message: 'the notification option shown on',
      });
    } catch (error) {
      error.message += `\n--- driver and app output\n${run.driver.output.slice(-4000)}`;
      throw error;
    }
  });

  after(async () => {
    await run?.close();
    await notifications?.stop();
    await openbox?.stop();
    await fakes?.close();
    sandbox?.remove();
  });

  const settings = (script, args = []) => run.session.execute(run.pages.settings, script, args);

  async function click(xpath) {
    const id = await run.session.findElement(run.pages.settings, xpath);
    await run.session.command('POST', `/element/${id}/click`, {});
  }

  it('lists each join, notifies it and copies its line with the name whole and harmless', async () => {
    const seen = [];
    for (const [n, { what, name }] of NAMES.entries()) {
      // One join a second: each is notified on its own.
      await sleep(1100);
      const id = String(2000 + n);
      const notified = notifications.received.length;
      fakes.discord.addMember(LOBBY.id, member(id, name));
      const row = await waitFor(
        () => settings('const rows = document.querySelectorAll("ul li > span"); return rows.length === arguments[0] ? rows[0].textContent : null;', [n + 1]),
        { timeout: 15000, message: `the join of the member with ${what} listed` },
      );
      const notification = await waitFor(() => notifications.received[notified], { timeout: 10000, message: `the notification for ${what}` });
      await click('(//ul/li/span)[1]');
      const line = await waitFor(
        async () => {
          const text = await clipboardText();
          return text?.includes(`<@${id}>`) ? text : undefined;
        },
        { timeout: 10000, message: `the line for ${what} on the clipboard` },
      );
      const toast = await waitFor(
        () => settings('return document.querySelector("li[data-swipe-direction]")?.textContent ?? null;').then((t) => (t !== null && t !== seen.at(-1)?.toastText ? t : undefined)),
        { timeout: 10000, message: `the toast for ${what}` },
      );
      seen.push({
        what,
        row,
        body: notification.body,
        copied: line.slice(0, line.indexOf(` (join) <@${id}> <t:`)),
        toast: toast.slice('User Info Copied'.length, toast.indexOf(' (join) copied to clipboard')),
        toastText: toast,
      });
    }
    assert.deepEqual(
      seen.map(({ toastText, ...shown }) => shown),
      NAMES.map(({ what, row, body, copied, toast }) => ({ what, row, body, copied, toast })),
    );
  });
});
