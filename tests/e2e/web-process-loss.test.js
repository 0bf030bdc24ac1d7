// The web process both pages share dies (SIGKILL stands in for a crash or the
// out-of-memory killer): both pages start over as at the start, with the
// window state the shell keeps, nothing meant for the dead page reaches the
// new one, and a process that keeps dying is given up while the app runs on.
// A WebDriver session ends with the process of the page it drives, so what
// follows a death is read from the screen, the tray, the log and the fake Discord.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { DEFAULT_USER } from '../../tools/fake-discord/index.js';
import { startApp } from './lib/app.js';
import { withOverlayApp } from './lib/discord-app.js';
import { startDiscordFakes, waitForAppConnection } from './lib/discord-fakes.js';
import { GREEN_PIXEL, GREY_PIXEL, waitForOverlay } from './lib/discord-overlay.js';
import { ringSamples, shootWindow, waitForGreyRings, waitForScreen } from './lib/discord-screen.js';
import { isAlive, webProcesses } from './lib/processes.js';
import { makeSandbox } from './lib/sandbox.js';
import { TrayWatcher } from './lib/tray.js';
import { sleep, waitFor } from './lib/wait.js';
import { pressPassesThrough, startOpenbox, startProbeAround, startXcompmgr, waitForWindow, windowInfo } from './lib/x11.js';

const member = (id, name) => ({ user: { id, username: name.toLowerCase(), global_name: name, avatar: null }, nick: name });
const LOBBY = { id: '100', name: 'Lobby', members: [member('1001', 'Ada'), member('1002', 'Brook')] };
const LISTED = [DEFAULT_USER.global_name, 'Ada', 'Brook'];
const ADA = LOBBY.members[0];
const listsLobby = (state) => state.hash === '#/channel' && JSON.stringify(state.rows.map((row) => row.name)) === JSON.stringify(LISTED);
const speakingFrame = (userId) => ({ cmd: 'DISPATCH', evt: 'SPEAKING_START', data: { user_id: userId }, nonce: null });

const reloading = (label) => `the web process of the page in window "${label}" crashed; loading the page again`;
const givenUp = (label) =>
  `the web process of the page in window "${label}" crashed; it ended more than 3 times within 60 s, so the app gave up and the page is not loaded again`;

// The log's error records about the pages' web process, by window, without their time stamps.
function processErrors(log) {
  const byWindow = { main: [], settings: [] };
  for (const line of (log ?? '').split('\n')) {
    const at = line.indexOf('[ERROR] the web process of the page in window "');
    if (at === -1) continue;
    const message = line.slice(at + '[ERROR] '.length);
    byWindow[/window "([^"]*)"/.exec(message)[1]].push(message);
  }
  return byWindow;
}

// Kills every web process of the app with SIGKILL and waits until they are gone.
async function killWebProcesses(appPid) {
  const pids = await waitFor(
    () => {
      const found = webProcesses(appPid);
      return found.length > 0 ? found : undefined;
    },
    { timeout: 20000, message: 'a web process of the app' },
  );
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  await waitFor(() => pids.every((pid) => !isAlive(pid)), { timeout: 10000, message: `web processes ${pids} to end` });
}

// How many colours a window's part of the screen holds (a blank page shows one).
async function coloursIn(window) {
  const shot = await shootWindow(window);
  const colours = new Set();
  for (let y = 0; y < window.height; y += 4) for (let x = 0; x < window.width; x += 4) colours.add(shot.pixel(x, y));
  return colours.size;
}

describe('a web process that dies', { timeout: 300000 }, () => {
  let fakes;
  let openbox;
  let compositor;

  before(async () => {
    fakes = await startDiscordFakes();
    fakes.discord.setChannel(LOBBY);
    fakes.discord.setUserChannel(LOBBY.id);
    openbox = await startOpenbox();
    compositor = await startXcompmgr();
  });

  after(async () => {
    await compositor?.stop();
    await openbox?.stop();
    await fakes?.close();
  });

  // A fresh tray watcher per app: it records the registrations of one item.
  async function withWatcher(body) {
    const watcher = await TrayWatcher.start();
    try {
      await body(watcher);
    } finally {
      await watcher.stop();
    }
  }

  async function withSandbox(name, body) {
    const sandbox = makeSandbox(name);
    try {
      await body(sandbox);
    } catch (error) {
      error.message += `\n--- log\n${sandbox.readLog()}`;
      throw error;
    } finally {
      sandbox.remove();
    }
  }

  it('both pages start over: the overlay paints the channel again, still pinned and click-through; settings loaded and hidden', async () => {
    const { discord } = fakes;
    await withSandbox('web-process', (sandbox) =>
      withWatcher((tray) =>
        withOverlayApp(sandbox, async ({ session, pages, appPid }) => {
          await tray.waitForItem();
          const first = await waitForAppConnection(discord, appPid);
          await waitForOverlay(session, pages.main, listsLobby, { message: 'the Lobby members' });
          assert.deepEqual(await session.invoke(pages.main, 'toggle_pin'), { ok: null });
          // Where the pinned overlay draws its rows (the session ends with the process).
          const { rows } = await waitForOverlay(session, pages.main, listsLobby);
          const main = await waitForWindow('Quillvane - Main', { pid: appPid, accept: (w) => w.mapped });
          await waitForGreyRings(main, rows, 'qv-web-process-before.ppm');
          const probe = await startProbeAround(main);
          try {
            assert.equal(await pressPassesThrough(probe, main), true, 'the pinned overlay lets presses through');
            assert.deepEqual(processErrors(sandbox.readLog()), { main: [], settings: [] });

            await killWebProcesses(appPid);

            // The overlay's new page signs in on a connection of its own and paints the channel.
            const second = await waitForAppConnection(discord, appPid, { after: first.id, timeout: 30000 });
            await waitForGreyRings(main, rows, 'qv-web-process-after.ppm', { timeout: 30000 });
            assert.deepEqual(processErrors(sandbox.readLog()), { main: [reloading('main')], settings: [reloading('settings')] });

            // Window state lives in the shell and survives: pinned, click-through, settings hidden.
            assert.ok((await tray.entries()).some((entry) => entry.label === 'Unpin'), 'the tray still offers Unpin');
            assert.equal(await pressPassesThrough(probe, main), true, 'the overlay still lets presses through');
            const settings = await waitForWindow('Quillvane - Settings', { pid: appPid });
            assert.equal((await windowInfo(settings.id)).mapped, false, 'the settings window stays hidden');

            // The dead page's connection stays open in the shell; what it carries
            // was meant for a page that is gone and never reaches the new one.
            assert.equal(discord.connection(first.id)?.state, 'open', 'the old connection stays open');
            discord.sendFrame(speakingFrame(ADA.user.id), { connection: first.id });
            await sleep(1500);
            const shot = await shootWindow(main);
            const adaRow = rows.find((row) => row.name === ADA.nick);
            assert.deepEqual(
              ringSamples(adaRow.ring).map(([x, y]) => shot.pixel(x, y)),
              Array(4).fill(GREY_PIXEL),
              "Ada's ring stays grey",
            );
            discord.sendFrame(speakingFrame(ADA.user.id), { connection: second.id });
            await waitForScreen(
              main,
              (next) => ringSamples(adaRow.ring).map(([x, y]) => next.pixel(x, y)),
              (seen) => seen.every((colour) => colour === GREEN_PIXEL),
              { file: 'qv-web-process-ring.ppm', message: "Ada's ring lit by the new page's connection" },
            );

            // The settings page was loaded again too: shown, it is not blank.
            await tray.click('Settings');
            const shown = await waitForWindow('Quillvane - Settings', { pid: appPid, accept: (w) => w.mapped });
            await waitFor(async () => (await coloursIn(shown)) > 8, { timeout: 15000, message: 'the settings page painted' });
          } finally {
            await probe.stop();
          }
        }),
      ),
    );
  });

  it('gives up once the process dies a fourth time within a minute; the app and its tray go on', async () => {
    const { discord } = fakes;
    await withSandbox('web-process-give-up', (sandbox) =>
      withWatcher(async (tray) => {
        const app = startApp(sandbox);
        try {
          await tray.waitForItem();
          let connection = await waitForAppConnection(discord, app.pid);
          // Three deaths are reloaded: each time the overlay's new page signs in again.
          for (let death = 1; death <= 3; death += 1) {
            await sleep(1000); // the settings page loads beside the overlay's
            await killWebProcesses(app.pid);
            connection = await waitForAppConnection(discord, app.pid, { after: connection.id, timeout: 30000 });
          }
          await sleep(1000);
          await killWebProcesses(app.pid);
          await sleep(3000);
          assert.deepEqual(webProcesses(app.pid), [], 'no web process is started again');
          assert.deepEqual(processErrors(sandbox.readLog()), {
            main: [reloading('main'), reloading('main'), reloading('main'), givenUp('main')],
            settings: [reloading('settings'), reloading('settings'), reloading('settings'), givenUp('settings')],
          });

          assert.ok(isAlive(app.pid), 'the app runs on');
          await tray.click('Pin');
          await waitFor(async () => (await tray.entries()).some((entry) => entry.label === 'Unpin'), {
            message: 'the tray item to read Unpin',
          });
        } catch (error) {
          error.message += `\n${app.describe()}`;
          throw error;
        } finally {
          await app.kill();
        }
      }),
    );
  });
});
