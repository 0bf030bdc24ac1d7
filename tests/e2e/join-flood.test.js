// A flood of joins and leaves in the user's voice channel with join
// notifications on: 10 000 events a second for 5 s. The desktop gets a few
// notifications a second at most, whatever the notification service does
// (answers, never answers, is not there at all); the overlay keeps answering
// throughout; the log grows by a few lines, not one per notification. How
// fast the overlay answers is a figure this test prints, not a bound it sets
// on a shared machine: the bound here only catches a page that stops
// answering for seconds, as it did while every record queued a notification.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { makeMember } from '../../tools/fake-discord/index.js';
import { startDiscordFakes } from './lib/discord-fakes.js';
import { waitForOverlay } from './lib/discord-overlay.js';
import { NotificationService } from './lib/notifications.js';
import { processTree, commandName } from './lib/processes.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';
import { startAppWithWebDriver } from './lib/webdriver.js';

const RATE = 10000; // events a second, joins and leaves in turn
const SECONDS = 5;
// "A few a second" over the flood and the seconds after it, with room to spare.
const MOST_NOTIFICATIONS = 300;
const OVERLAY_STALL_MS = 5000;
const MOST_LOG_LINES = 6;

const member = (id, name) => ({ user: { id, username: name.toLowerCase(), global_name: name, avatar: null }, nick: name });
const LOBBY = { id: '100', name: 'Lobby', members: [member('1001', 'Ada'), member('1002', 'Brook')] };
const floodMember = (n) => makeMember(member(String(900000 + n), `Flood ${n}`));

// Joins and leaves in turn, paced at `rate` a second; a busy machine stretches the time, not the count.
async function flood(discord, { rate, seconds }) {
  const total = rate * seconds;
  const start = Date.now();
  let sent = 0;
  while (sent < total) {
    const due = Math.min(total, Math.floor(((Date.now() - start + 10) * rate) / 1000));
    for (; sent < due; sent++) {
      const evt = sent % 2 === 0 ? 'VOICE_STATE_CREATE' : 'VOICE_STATE_DELETE';
      discord.dispatch(evt, floodMember(sent >> 1), { channelId: LOBBY.id });
    }
    await sleep(10);
  }
  return { sent, seconds: (Date.now() - start) / 1000 };
}

// How long the overlay's page takes to run a script, every 200 ms until `done()`.
async function overlayAnswerTimes(run, done) {
  const times = [];
  while (!done()) {
    const start = performance.now();
    await run.session.execute(run.pages.main, 'return 1;');
    times.push(performance.now() - start);
    await sleep(200);
  }
  return times;
}

const NOTIFICATIONS_SHOWN_ON = `
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent === 'Enable join/leave notifications');
  return label ? document.getElementById(label.htmlFor)?.getAttribute('aria-checked') === 'true' : false;`;

const logLines = (sandbox) => (fs.existsSync(sandbox.logFile) ? fs.readFileSync(sandbox.logFile, 'utf8').split('\n').filter(Boolean) : []);

// Resident memory (MiB) of the app's web process.
function webProcessMiB(appPid) {
  const pid = processTree(appPid).find((p) => commandName(p) === 'WebKitWebProces');
  if (pid === undefined) return null;
  const rss = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return rss ? Math.round(Number(rss[1]) / 1024) : null;
}

const figures = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `min ${Math.round(sorted[0])} / median ${Math.round(sorted[sorted.length >> 1])} / max ${Math.round(sorted.at(-1))} ms`;
};

describe('a flood of joins and leaves with join notifications on', () => {
  let fakes;

  before(async () => {
    fakes = await startDiscordFakes();
    fakes.discord.setChannel(LOBBY);
    fakes.discord.setUserChannel(LOBBY.id);
  });

  after(async () => {
    await fakes?.close();
  });

  // One run of the app through a flood; `service` is the notification service on the bus, or null.
  async function floodRun(name, service) {
    const sandbox = makeSandbox(name);
    sandbox.writeConfigFile('config.json', JSON.stringify({ joinHistoryNotifications: true }));
    const run = await startAppWithWebDriver(sandbox);
    try {
      await waitForOverlay(run.session, run.pages.main, (s) => s.hash === '#/channel' && s.rows.length === 3, {
        message: 'the signed-in overlay listing the Lobby',
      });
      // Records that come before the settings page has read the option raise no notification.
      await waitFor(() => run.session.execute(run.pages.settings, NOTIFICATIONS_SHOWN_ON), { timeout: 15000, message: 'the option shown on' });
      // The settings page has read the option once an ordinary join reaches the service.
      fakes.discord.addMember(LOBBY.id, member('1003', 'Cleo'));
      if (service !== null) await waitFor(() => service.calls.length > 0, { timeout: 15000, message: "Cleo's notification" });
      await sleep(1500);
      const linesBefore = logLines(sandbox).length;
      const notifiedBefore = service?.received.length ?? 0;
      const callsBefore = service?.calls.length ?? 0;
      const memoryBefore = webProcessMiB(run.appPid);

      let flooding = true;
      const answering = overlayAnswerTimes(run, () => !flooding);
      const sent = await flood(fakes.discord, { rate: RATE, seconds: SECONDS });
      // The last leave reaches the join history.
      const last = `Flood ${(sent.sent - 1) >> 1}`;
      await waitFor(
        () => run.session.execute(run.pages.settings, 'return document.querySelector("ul li")?.textContent ?? null;').then((t) => t?.includes(last)),
        { timeout: 60000, message: `${last} at the top of the join history` },
      );
      // What follows a flood (a last summary) has come.
      await sleep(3000);
      flooding = false;
      const answerTimes = await answering;
      const memoryAfter = webProcessMiB(run.appPid);
      const grown = logLines(sandbox).slice(linesBefore);
      const notified = (service?.received ?? []).slice(notifiedBefore);
      const calls = (service?.calls ?? []).slice(callsBefore);
      console.log(
        `# ${name}: ${sent.sent} events in ${sent.seconds.toFixed(1)} s; ${notified.length} notifications, ${calls.length} calls at the service; ` +
          `overlay answered in ${figures(answerTimes)}; log +${grown.length} lines; web process ${memoryBefore} -> ${memoryAfter} MiB`,
      );
      return { notified, calls, answerTimes, grown };
    } catch (error) {
      error.message += `\n--- driver and app output\n${run.driver.output.slice(-4000)}`;
      throw error;
    } finally {
      await run.close();
      sandbox.remove();
      fakes.discord.removeMember('1003');
    }
  }

  it('shows a few notifications a second at an answering service, the first ones one per record', async () => {
    const service = await NotificationService.start();
    try {
      const { notified, answerTimes, grown } = await floodRun('flood-answering', service);
      assert.ok(notified.length <= MOST_NOTIFICATIONS, `${notified.length} notifications`);
      assert.equal(notified[0]?.body, 'JOINED Flood 0');
      // Beyond the first few, summaries, each taking the place of the one before.
      const summaries = notified.filter((n) => /^\d+ more (joined|left)/.test(n.body));
      assert.ok(summaries.length >= 1, JSON.stringify(notified.map((n) => n.body)));
      for (let i = 1; i < summaries.length; i++) assert.equal(summaries[i].replaces_id, summaries[i - 1].id);
      assert.ok(Math.max(...answerTimes) < OVERLAY_STALL_MS, `the overlay answered in ${figures(answerTimes)}`);
      assert.ok(grown.length <= MOST_LOG_LINES, `the log grew by\n${grown.join('\n')}`);
    } finally {
      await service.stop();
    }
  });

  it('keeps only a few calls waiting at a service that never answers', async () => {
    const service = await NotificationService.start({ silent: true });
    try {
      const { calls, answerTimes, grown } = await floodRun('flood-silent', service);
      assert.ok(calls.length <= 16, `${calls.length} calls at the service`);
      assert.ok(Math.max(...answerTimes) < OVERLAY_STALL_MS, `the overlay answered in ${figures(answerTimes)}`);
      assert.ok(grown.length <= MOST_LOG_LINES, `the log grew by\n${grown.join('\n')}`);
    } finally {
      await service.stop();
    }
  });

  it('writes a few log lines when no notification service runs', async () => {
    const { answerTimes, grown } = await floodRun('flood-no-service', null);
    assert.ok(Math.max(...answerTimes) < OVERLAY_STALL_MS, `the overlay answered in ${figures(answerTimes)}`);
    assert.ok(grown.length <= MOST_LOG_LINES, `the log grew by\n${grown.join('\n')}`);
  });
});
