// The fake Discord RPC service and the fake token-exchange service on the
// fixed loopback ports the test build of the app talks to, and the means to
// tell the app's own connection apart from any other client of the fake.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { startFakeDiscord, startTokenService } from '../../../tools/fake-discord/index.js';
import { processTree } from './processes.js';
import { sleep, waitFor } from './wait.js';

const execFileAsync = promisify(execFile);
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

// The values the test build was configured with (scripts/test).
export const CLIENT_ID = process.env.QUILLVANE_TEST_CLIENT_ID || '207646673902501888';
export const TOKEN_PORT = Number(process.env.QUILLVANE_TEST_TOKEN_PORT || 47443);
export const API_ORIGIN = `https://127.0.0.1:${TOKEN_PORT}`;
export const TLS_DIR = process.env.QUILLVANE_TEST_TLS_DIR || path.join(repoRoot, 'build-test', 'tls');
export const RPC_PORT = 6463;

// Opens a server, waiting while an earlier run still holds its fixed port.
async function listenWhenFree(start, what, timeout = 60000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await start();
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || Date.now() >= deadline) {
        throw new Error(`could not start ${what}: ${error.message}`);
      }
      await sleep(500);
    }
  }
}

// Starts both fakes; the RPC fake accepts only the app's client id and origin,
// as Discord does for a registered application. Returns {discord, tokens, close()}.
export async function startDiscordFakes() {
  const discord = await listenWhenFree(
    () => startFakeDiscord({ port: RPC_PORT, clientId: CLIENT_ID, rpcOrigins: [API_ORIGIN] }),
    `the fake Discord on port ${RPC_PORT}`,
  );
  let tokens;
  try {
    tokens = await listenWhenFree(
      () => startTokenService({ port: TOKEN_PORT, grants: discord.grants, certDir: TLS_DIR }),
      `the fake token service on port ${TOKEN_PORT}`,
    );
  } catch (error) {
    await discord.close();
    throw error;
  }
  return {
    discord,
    tokens,
    async close() {
      await Promise.allSettled([discord.close(), tokens.close()]);
    },
  };
}

// Local TCP ports of the established connections held by `pid` or its descendants.
async function localPortsOf(pid) {
  const pids = new Set(processTree(pid));
  const { stdout } = await execFileAsync('ss', ['-H', '-t', '-n', '-p', 'state', 'established']);
  const ports = new Set();
  for (const line of stdout.split('\n').filter(Boolean)) {
    const local = line.trim().split(/\s+/)[2];
    for (const match of line.matchAll(/pid=(\d+)/g)) {
      if (pids.has(Number(match[1]))) ports.add(Number(local.slice(local.lastIndexOf(':') + 1)));
    }
  }
  return ports;
}

// The fake's record of the open connection that `appPid`'s process tree holds
// (other apps on this machine may reach the fixed port too); with `after`, only
// connections with a higher id. Waits for it.
export async function waitForAppConnection(discord, appPid, { after = 0, timeout = 20000 } = {}) {
  return waitFor(
    async () => {
      const candidates = discord.connections().filter((c) => c.id > after && c.state === 'open');
      if (candidates.length === 0) return undefined;
      const ports = await localPortsOf(appPid);
      return candidates.find((c) => ports.has(c.handshake.remotePort));
    },
    { timeout, interval: 100, message: `a connection of the app (pid ${appPid}) to the fake Discord` },
  );
}

// The frames the fake received on `connection`, parsed, oldest first.
export function framesFrom(discord, connection, { after = 0 } = {}) {
  return discord.receivedFrames({ connection, after }).map((record) => record.frame);
}

// The token requests carrying `code`: how the app's exchange is told apart.
export function tokenRequestsFor(tokens, code) {
  return tokens.requests().filter((request) => {
    try {
      return JSON.parse(request.bodyText).code === code;
    } catch {
      return false;
    }
  });
}

// The subscriptions of a connection, as sorted "EVT" / "EVT@channel" texts.
export function subscriptionKeys(discord, connection) {
  return discord
    .subscriptions(connection)
    .map(({ evt, args }) => (args?.channel_id === undefined ? evt : `${evt}@${args.channel_id}`))
    .sort();
}
