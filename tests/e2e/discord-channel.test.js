// The overlay following the user's voice channel through the real shell: what
// stays subscribed at the fake Discord after a move, which members are listed,
// and what the screen shows (rows and the speaking ring), with a compositor.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { DEFAULT_USER } from '../../tools/fake-discord/index.js';
import { startDiscordFakes, subscriptionKeys, waitForAppConnection } from './lib/discord-fakes.js';
import { GREEN, GREEN_PIXEL, GREY, GREY_PIXEL, waitForOverlay } from './lib/discord-overlay.js';
import { ringSamples, waitForGreyRings, waitForScreen } from './lib/discord-screen.js';
import { withOverlayApp } from './lib/discord-app.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';
import { startProbeWindow, startXcompmgr, waitForWindow } from './lib/x11.js';

const CHANNEL_EVENTS = ['SPEAKING_START', 'SPEAKING_STOP', 'VOICE_STATE_CREATE', 'VOICE_STATE_DELETE', 'VOICE_STATE_UPDATE'];
const OWN_NAME = DEFAULT_USER.global_name;

// No avatar hash: the rows show the built-in picture and nothing is fetched from Discord's host.
const member = (id, name) => ({ user: { id, username: name.toLowerCase(), global_name: name, avatar: null }, nick: name });

const LOBBY = { id: '100', name: 'Lobby', members: [member('1001', 'Ada'), member('1002', 'Brook'), member('1003', 'Cyd')] };
const RAID = { id: '200', name: 'Raid', members: [member('2001', 'Dara'), member('2002', 'Eli')] };

const channelSubscriptions = (channelId) => ['VOICE_CHANNEL_SELECT', ...CHANNEL_EVENTS.map((evt) => `${evt}@${channelId}`)].sort();
// The list: the user first, then the others by name.
const listedNames = (channel) => [OWN_NAME, ...channel.members.map((m) => m.nick).sort()];
const rowNames = (state) => state.rows.map((row) => row.name);

// Puts the signed-in user in `channelId` (null: out of voice) before an app connects.
function placeUser(discord, channelId) {
  if (discord.world.userChannelId === channelId) return;
  if (discord.world.userChannelId !== null) discord.setUserChannel(null);
  if (channelId !== null) discord.setUserChannel(channelId);
}

describe('following the voice channel', () => {
  let fakes;

  before(async () => {
    fakes = await startDiscordFakes();
    fakes.discord.setChannel(LOBBY);
    fakes.discord.setChannel(RAID);
  });

  after(async () => {
    await fakes?.close();
  });

  // Starts the app for a user placed in `channel` before it connects, and
  // runs `body` once it has connected to the fake Discord, with the app and
  // that connection's id; the app's sandbox is removed afterwards.
  async function withAppInChannel(sandboxName, channel, body) {
    const { discord } = fakes;
    placeUser(discord, channel.id);
    const sandbox = makeSandbox(sandboxName);
    try {
      await withOverlayApp(sandbox, async (app) => {
        const { id: connection } = await waitForAppConnection(discord, app.appPid);
        await body({ ...app, discord, connection });
      });
    } finally {
      sandbox.remove();
    }
  }

  for (const order of ['delete-first', 'select-first']) {
    it(`keeps only the new channel subscribed and listed after a move (${order})`, async () => {
      await withAppInChannel('discord-move', LOBBY, async ({ discord, connection, session, pages }) => {
      await waitForOverlay(
        session,
        pages.main,
        (s) => s.hash === '#/channel' && JSON.stringify(rowNames(s)) === JSON.stringify(listedNames(LOBBY)),
        { message: 'the Lobby members' },
      );
      await waitFor(() => JSON.stringify(subscriptionKeys(discord, connection)) === JSON.stringify(channelSubscriptions(LOBBY.id)), {
        message: 'the Lobby subscriptions',
      });

      const since = discord.lastSeq();
      discord.setUserChannel(RAID.id, { order });
      // The move is answered in full once GET_CHANNEL and both channel requests have been answered.
      await discord.waitForFrame({ cmd: 'GET_CHANNEL', args: { channel_id: RAID.id } }, { after: since, connection });
      await discord.waitForFrames({ cmd: 'GET_SELECTED_VOICE_CHANNEL' }, { after: since, connection, count: 2 });
      const moved = await waitForOverlay(
        session,
        pages.main,
        (s) => JSON.stringify(rowNames(s)) === JSON.stringify(listedNames(RAID)),
        { message: 'the Raid members' },
      );
      assert.equal(moved.hash, '#/channel');
      await sleep(500); // late replies would land here
      assert.deepEqual(subscriptionKeys(discord, connection), channelSubscriptions(RAID.id));
      const settled = await waitForOverlay(session, pages.main, () => true);
      assert.deepEqual(rowNames(settled), listedNames(RAID));

      // Speaking in the old channel reaches the app no more; in the new one it lights the ring.
      const [oldEvent] = discord.setSpeaking(LOBBY.members[0].user.id, true);
      assert.ok(!oldEvent.connections.includes(connection), 'the Lobby event reached the app');
      const [newEvent] = discord.setSpeaking(RAID.members[1].user.id, true);
      assert.ok(newEvent.connections.includes(connection), 'the Raid event did not reach the app');
      const speaking = await waitForOverlay(
        session,
        pages.main,
        (s) => s.rows.some((row) => row.name === RAID.members[1].nick && row.ringColor === GREEN),
        { message: "Eli's ring lit" },
      );
      assert.deepEqual(
        speaking.rows.filter((row) => row.ringColor === GREEN).map((row) => row.name),
        [RAID.members[1].nick],
      );
      discord.setSpeaking(LOBBY.members[0].user.id, false);
      discord.setSpeaking(RAID.members[1].user.id, false);
      });
    });
  }

  describe('on screen, with a compositor', () => {
    const SQUAD = {
      id: '300',
      name: 'Squad',
      members: [member('3001', 'Fern'), member('3002', 'Gus'), member('3003', 'Hal'), member('3004', 'Ivy')],
    };
    const SPEAKER = SQUAD.members[1];
    let compositor;

    before(async () => {
      compositor = await startXcompmgr();
      fakes.discord.setChannel(SQUAD);
    });

    after(async () => {
      await compositor?.stop();
    });

    // The app in the Squad channel once its five rows are listed and its
    // overlay window is mapped.
    function withSquadOnScreen(sandboxName, body) {
      return withAppInChannel(sandboxName, SQUAD, async (app) => {
        const listed = await waitForOverlay(app.session, app.pages.main, (s) => s.hash === '#/channel' && s.rows.length === 5, {
          message: 'five rows',
        });
        const window = await waitForWindow('Quillvane - Main', { pid: app.appPid, accept: (w) => w.mapped });
        await body({ ...app, listed, window });
      });
    }

    it(`paints five member rows, then the speaking ring in ${GREEN_PIXEL}`, async () => {
      await withSquadOnScreen('discord-screen', async ({ discord, session, pages, listed, window }) => {
        assert.equal(listed.devicePixelRatio, 1);
        await waitForGreyRings(window, listed.rows, 'qv-five-rows.ppm');

        discord.setSpeaking(SPEAKER.user.id, true);
        const lit = await waitForOverlay(
          session,
          pages.main,
          (s) => s.rows.some((row) => row.name === SPEAKER.nick && row.ringColor === GREEN),
          { message: 'the speaker marked' },
        );
        const speakerRow = lit.rows.find((row) => row.name === SPEAKER.nick);
        const others = lit.rows.filter((row) => row !== speakerRow);
        const colors = await waitForScreen(
          window,
          (shot) => ({
            speaker: ringSamples(speakerRow.ring).map(([x, y]) => shot.pixel(x, y)),
            others: others.flatMap((row) => ringSamples(row.ring).map(([x, y]) => shot.pixel(x, y))),
          }),
          (seen) => seen.speaker.every((c) => c === GREEN_PIXEL),
          { file: 'qv-ring.ppm', message: 'the lit ring on screen', interval: 200 },
        );
        assert.ok(colors.others.every((c) => c === GREY_PIXEL), `the other rings stay grey: ${JSON.stringify(colors.others)}`);
        assert.ok(others.every((row) => row.ringColor === GREY));
        discord.setSpeaking(SPEAKER.user.id, false);
      });
    });

    // Rings changing faster than frames reach the screen, as in a busy
    // channel: each frame must still carry the whole page, not only the rings
    // that changed in it.
    it('still paints every row once a burst of speaking has ended', async () => {
      await withSquadOnScreen('discord-burst', async ({ discord, session, pages, listed, window }) => {
        await waitForGreyRings(window, listed.rows, 'qv-burst-before.ppm');

        for (let turn = 0; turn < 24; turn += 1) {
          const { id } = SQUAD.members[turn % SQUAD.members.length].user;
          discord.setSpeaking(id, true);
          await sleep(10);
          discord.setSpeaking(id, false);
        }
        const quiet = await waitForOverlay(session, pages.main, (s) => s.rows.every((row) => row.ringColor === GREY), {
          message: 'every ring silent again',
        });
        assert.deepEqual(quiet.rows, listed.rows);
        await waitForGreyRings(window, quiet.rows, 'qv-burst-after.ppm');
      });
    });

    it('shows the window behind it wherever the page paints nothing', async () => {
      // Mapped first, so the overlay (at the screen's corner, no window manager) lies above it.
      const backdrop = await startProbeWindow({ title: 'backdrop', x: 0, y: 0, width: 700, height: 760 });
      try {
        await withSquadOnScreen('discord-transparency', async ({ session, pages, window }) => {
          // Points inside the overlay where no element paints: below the rows, clear of the border.
          const empty = [[window.width / 2, window.height - 40], [window.width / 4, window.height - 120]];
          const bare = await session.execute(
            pages.main,
            `return arguments[0].every(([x, y]) => {
               const element = document.elementFromPoint(x, y);
               return element !== null && getComputedStyle(element).backgroundColor === 'rgba(0, 0, 0, 0)';
             });`,
            [empty],
          );
          assert.ok(bare, 'the sampled points lie on elements without a background');
          await waitForScreen(
            window,
            // The backdrop's own colour, beside the overlay.
            (shot) => ({
              behind: shot.pixel(window.width + 40, window.height / 2),
              inside: empty.map(([x, y]) => shot.pixel(x, y)),
            }),
            (seen) => seen.inside.every((c) => c === seen.behind),
            { file: 'qv-transparency.ppm', message: 'the backdrop through the overlay' },
          );
        });
      } finally {
        await backdrop.stop();
      }
    });
  });
});
