// A peer on Discord's port that misbehaves on purpose: it never answers the
// handshake, announces frames it never sends, floods the connection or pings
// without reading. The overlay ends in its error view where the connection
// cannot go on, and the shell's memory stays bounded throughout.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import { describe, it } from 'node:test';
import { RPC_PORT } from './lib/discord-fakes.js';
import { waitForOverlay } from './lib/discord-overlay.js';
import { withOverlayApp } from './lib/discord-app.js';
import { makeSandbox } from './lib/sandbox.js';
import { sleep, waitFor } from './lib/wait.js';

const ERROR_HEADING = 'Error Connecting to Discord';
const errorShown = (s) => s.hash === '#/error' && s.text.includes(ERROR_HEADING);
const RSS_LIMIT_KB = 300 * 1024;

// A server header for one frame of `length` bytes (no mask, as a server sends).
function frameHeader(opcode, length, fin = true) {
  const first = (fin ? 0x80 : 0) | opcode;
  if (length < 126) return Buffer.from([first, length]);
  if (length <= 0xffff) return Buffer.from([first, 126, length >> 8, length & 0xff]);
  const header = Buffer.alloc(10);
  header[0] = first;
  header[1] = 127;
  header.writeBigUInt64BE(BigInt(length), 2);
  return header;
}

const frame = (opcode, payload, fin = true) => Buffer.concat([frameHeader(opcode, payload.length, fin), payload]);

function switchingReply(request) {
  const key = /sec-websocket-key:\s*(\S+)/i.exec(request)[1];
  const accept = crypto.createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
  return `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`;
}

// Writes as fast as the socket takes it; stops quietly once the app has let go.
async function writeAll(socket, chunk) {
  if (socket.destroyed) return false;
  if (socket.write(chunk)) return true;
  await new Promise((resolve) => {
    socket.once('drain', resolve);
    socket.once('close', resolve);
  });
  return !socket.destroyed;
}

// Listens on Discord's port; each connection's handshake request goes to `behave`.
async function startRawPeer(behave) {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
    let request = '';
    const onData = (data) => {
      request += data.toString('latin1');
      if (!request.includes('\r\n\r\n')) return;
      socket.off('data', onData);
      behave(socket, request).catch(() => {});
    };
    socket.on('data', onData);
  });
  await waitFor(
    () =>
      new Promise((resolve) => {
        server.once('error', () => resolve(false));
        server.listen(RPC_PORT, '127.0.0.1', () => resolve(true));
      }),
    { timeout: 60000, interval: 500, message: `port ${RPC_PORT} to be free` },
  );
  return {
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

// The highest resident set size of the shell process seen while `body` runs.
async function watchRss(pid, body) {
  let highest = 0;
  let watching = true;
  const sample = () => {
    try {
      const match = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (match) highest = Math.max(highest, Number(match[1]));
    } catch {
      // The process has ended; the test reports that itself.
    }
  };
  const sampler = (async () => {
    while (watching) {
      sample();
      await sleep(100);
    }
  })();
  try {
    await body();
  } finally {
    watching = false;
    await sampler;
    sample();
  }
  return highest;
}

const hostileCases = [
  {
    name: 'never answers the handshake',
    behave: async () => {},
    timeout: 30000,
  },
  {
    name: 'announces a 1 GiB frame and trickles it',
    behave: async (socket, request) => {
      await writeAll(socket, switchingReply(request));
      await writeAll(socket, frameHeader(0x1, 2 ** 30));
      while (await writeAll(socket, Buffer.from('{'))) await sleep(500);
    },
  },
  {
    name: 'announces a frame of 2^62 bytes',
    behave: async (socket, request) => {
      await writeAll(socket, switchingReply(request));
      await writeAll(socket, frameHeader(0x2, 2 ** 62));
      while (await writeAll(socket, Buffer.from([0]))) await sleep(500);
    },
  },
  {
    name: 'sends one 10 MB binary frame',
    behave: async (socket, request) => {
      await writeAll(socket, switchingReply(request));
      await writeAll(socket, frame(0x2, Buffer.alloc(10 * 1024 * 1024, 7)));
    },
  },
  {
    name: 'sends 300 MB of fragments that never finish',
    behave: async (socket, request) => {
      await writeAll(socket, switchingReply(request));
      const piece = Buffer.alloc(1024 * 1024, 0x61);
      await writeAll(socket, frame(0x1, piece, false));
      for (let i = 1; i < 300; i++) {
        if (!(await writeAll(socket, frame(0x0, piece, false)))) return;
      }
    },
  },
];

async function withHostilePeer(name, behave, body) {
  const peer = await startRawPeer(behave);
  const sandbox = makeSandbox(`hostile-${name.replace(/\W+/g, '-').slice(0, 30)}`);
  try {
    await withOverlayApp(sandbox, body);
  } finally {
    await peer.close();
    sandbox.remove();
  }
}

describe('a hostile peer on the Discord port', () => {
  for (const { name, behave, timeout = 20000 } of hostileCases) {
    it(`ends in the error view when it ${name}`, async (t) => {
      await withHostilePeer(name, behave, async ({ session, pages, appPid }) => {
        const highest = await watchRss(appPid, () =>
          waitForOverlay(session, pages.main, errorShown, { timeout, message: 'the error view' }),
        );
        t.diagnostic(`the shell's RSS peaked at ${highest} kB`);
        assert.ok(highest < RSS_LIMIT_KB, `the shell's RSS peaked at ${highest} kB`);
      });
    });
  }

  it('keeps its memory bounded while it pings 300 000 times and never reads', async (t) => {
    let flooded;
    const done = new Promise((resolve) => {
      flooded = resolve;
    });
    const behave = async (socket, request) => {
      await writeAll(socket, switchingReply(request));
      socket.pause(); // reads nothing from now on: the answers pile up on the app's side
      const ping = frame(0x9, Buffer.alloc(125, 0x70));
      const batch = Buffer.concat(Array.from({ length: 1000 }, () => ping));
      for (let i = 0; i < 300 && (await writeAll(socket, batch)); i++);
      flooded();
    };
    await withHostilePeer('pings', behave, async ({ session, pages, appPid }) => {
      const highest = await watchRss(appPid, async () => {
        await done;
        await sleep(2000);
      });
      t.diagnostic(`the shell's RSS peaked at ${highest} kB`);
      assert.ok(highest < RSS_LIMIT_KB, `the shell's RSS peaked at ${highest} kB`);
      // The page still answers and has not been sent to the error view.
      const state = await waitForOverlay(session, pages.main, (s) => s.hash !== '#/error', { message: 'a live overlay' });
      assert.notEqual(state.hash, '#/error');
    });
  });
});
