// The fake Discord client on its fixed loopback port, for tests that need the
// overlay's page to sit still: sign-in requests are held, so the page neither
// fails its connection (which would unpin) nor moves on.
import { startFakeDiscord } from '../../../tools/fake-discord/index.js';
import { sleep } from './wait.js';

export const DISCORD_RPC_PORT = 6463;

// The port is fixed, so a run elsewhere on this machine may hold it for a
// while: wait for it rather than fail at once.
async function startOnFixedPort(timeout = 120000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await startFakeDiscord({ port: DISCORD_RPC_PORT, host: '127.0.0.1' });
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || Date.now() >= deadline) throw error;
      await sleep(500);
    }
  }
}

export async function startWaitingDiscord() {
  const discord = await startOnFixedPort();
  discord.setAuthorize({ hold: true });
  return discord;
}
