// A hostile Discord: the fake's chaos mode plays every scenario of a fixed seed
// (broken frames, floods, stalls, resets) on one connection of the real app
// each, the overlay being reloaded for each new connection. Throughout, the
// shell must stay alive and answer its pages, end the connections no client
// may keep, and stay within its memory bound; at the end a clean connection
// must list exactly the fake's channel.
//
// QUILLVANE_CHAOS_SEED picks another seed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { DEFAULT_USER } from '../../tools/fake-discord/index.js';
import { startDiscordFakes } from './lib/discord-fakes.js';
import { waitForOverlay } from './lib/discord-overlay.js';
import { withOverlayApp } from './lib/discord-app.js';
import { isAlive } from './lib/processes.js';
import { makeSandbox } from './lib/sandbox.js';
import { numberFromEnv } from './lib/env-number.js';
import { waitFor, withTimeout } from './lib/wait.js';

const SEED = numberFromEnv('QUILLVANE_CHAOS_SEED', 1);
// The shell's resident memory may never pass this, whatever a peer sends.
const RSS_LIMIT_MB = 300;

const member = (id, name) => ({ user: { id, username: name.toLowerCase(), global_name: name, avatar: null }, nick: name });
const LOBBY = {
  id: '100',
  name: 'Lobby',
  members: [member('1001', 'Ada'), member('1002', 'Brook'), member('1003', 'Cyd'), member('1004', 'Dee')],
};
// The list: the user first, then the others by name.
const LISTED = [DEFAULT_USER.global_name, ...LOBBY.members.map((m) => m.nick).sort()];
const listsTheLobby = (s) => s.hash === '#/channel' && JSON.stringify(s.rows.map((row) => row.name)) === JSON.stringify(LISTED);

// Resident and peak resident memory of a process, in MB.
function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { rss: kb('VmRSS') / 1024, peak: kb('VmHWM') / 1024 };
}

// Loads the overlay's page anew at its root route, which opens a new Discord connection.
const reloadOverlay = (session, handle) =>
  session.execute(handle, 'setTimeout(() => { window.location.hash = "#/"; window.location.reload(); }, 0); return true;');

describe('a hostile Discord', { timeout: 15 * 60 * 1000 }, () => {
  it(`leaves the shell alive, answering and bounded through every chaos scenario (seed ${SEED})`, async (t) => {
    const fakes = await startDiscordFakes();
    const { discord } = fakes;
    discord.setChannel(LOBBY);
    discord.setUserChannel(LOBBY.id);
    const sandbox = makeSandbox('hostile-discord');
    const results = [];
    try {
      await withOverlayApp(sandbox, async ({ session, pages, appPid }) => {
        // A clean sign-in first, so that every later connection authenticates at once.
        await waitForOverlay(session, pages.main, listsTheLobby, { timeout: 30000, message: 'the Lobby after the first sign-in' });

        const scenarios = discord.setChaos({ seed: SEED });
        for (const scenario of scenarios) {
          const lastId = discord.connections().at(-1)?.id ?? 0;
          await reloadOverlay(session, pages.main);
          const connection = await waitFor(() => discord.connections().find((c) => c.id > lastId), {
            timeout: 20000,
            message: `the connection for "${scenario}"`,
          });
          const record = await discord.waitForChaos(connection.id, { timeout: 90000 });
          assert.equal(record.scenario, scenario);
          const problems = [];
          if (record.expect === 'drop' && record.outcome !== 'ended by the client') problems.push(`the app kept a connection it must end (${record.outcome})`);
          if (/fault of the scenario/.test(record.outcome)) problems.push(record.outcome);
          if (!isAlive(appPid)) problems.push('the shell died');
          else {
            // The shell still answers its pages: the settings page was never reloaded.
            const answer = await withTimeout(session.invoke(pages.settings, 'get_pin'), 10000, 'get_pin').catch((error) => ({ error: error.message }));
            if (typeof answer.ok !== 'boolean') problems.push(`the bridge did not answer: ${JSON.stringify(answer)}`);
          }
          const memory = isAlive(appPid) ? memoryOf(appPid) : { rss: NaN, peak: NaN };
          results.push({ scenario, steps: record.steps.join('; '), outcome: record.outcome, rssMb: Math.round(memory.rss), problems });
          if (!isAlive(appPid)) break;
        }

        // Chaos off: a clean connection lists the channel exactly.
        discord.setChaos(null);
        await reloadOverlay(session, pages.main);
        await waitForOverlay(session, pages.main, listsTheLobby, { timeout: 30000, message: 'the Lobby after a clean reconnect' });
        const { peak } = memoryOf(appPid);
        results.peakMb = Math.round(peak);
      });
    } finally {
      await fakes.close();
      sandbox.remove();
    }

    for (const r of results) t.diagnostic(`${r.scenario}: ${r.outcome}; RSS ${r.rssMb} MB; ${r.steps}${r.problems.length ? ` -- ${r.problems.join('; ')}` : ''}`);
    const passed = results.filter((r) => r.problems.length === 0).length;
    t.diagnostic(`scenarios passed: ${passed} of ${results.length}; the shell's peak RSS: ${results.peakMb} MB; the list after a clean reconnect: equal`);
    assert.deepEqual(results.flatMap((r) => r.problems.map((p) => `${r.scenario}: ${p}`)), []);
    assert.ok(results.peakMb <= RSS_LIMIT_MB, `the shell's peak RSS was ${results.peakMb} MB`);
  });
});
