import { readFile } from 'node:fs/promises';
import { randomUUID } from 'node:crypto';
import { connect } from 'node:net';
import WebSocket from 'ws';
import { matches } from '../lib/match.js';

/**
 * A minimal RPC client for the tests: frames it receives are kept in order,
 * next() takes the first not yet taken one that matches.
 */
export class TestClient {
  received = [];
  #taken = new Set();
  #listeners = new Set();

  static async connect(fake, { query = 'v=1&client_id=192741864418312192', origin = 'https://api.quillvane.test' } = {}) {
    const client = new TestClient(new WebSocket(`${fake.url}/?${query}`, { origin, perMessageDeflate: false }));
    await new Promise((resolve, reject) => {
      client.ws.once('open', resolve);
      client.ws.once('error', reject);
    });
    return client;
  }

  constructor(ws) {
    this.ws = ws;
    this.closed = new Promise((resolve) => {
      ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() }));
    });
    ws.on('error', (error) => {
      this.error = error;
    });
    ws.on('message', (data) => {
      this.received.push(JSON.parse(data.toString()));
      for (const listener of this.#listeners) listener();
    });
  }

  next(match, timeout = 2000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const index = this.received.findIndex((frame, i) => !this.#taken.has(i) && matches(frame, match));
        if (index === -1) return;
        this.#taken.add(index);
        cleanup();
        resolve(this.received[index]);
      };
      const timer = setTimeout(() => {
        cleanup();
        reject(new Error(`no frame matching ${JSON.stringify(match)}; received ${JSON.stringify(this.received)}`));
      }, timeout);
      const cleanup = () => {
        clearTimeout(timer);
        this.#listeners.delete(check);
      };
      this.#listeners.add(check);
      check();
    });
  }

  sendRaw(text) {
    this.ws.send(text);
  }

  /** Sends a command with a fresh nonce (added last, as Quillvane does) and resolves with its reply. */
  request(frame) {
    const nonce = randomUUID();
    this.ws.send(JSON.stringify({ ...frame, nonce }));
    return this.next({ nonce });
  }

  close() {
    this.ws.close();
    return this.closed;
  }
}

export const ACCESS_TOKEN = 'CZhtkLDpNYXgPH9Ml6shqh2OwykChw';

/** A connected client that has passed AUTHENTICATE with a token the fake accepts. */
export async function signedInClient(fake) {
  fake.acceptToken(ACCESS_TOKEN);
  const client = await TestClient.connect(fake);
  await client.next({ evt: 'READY' });
  const reply = await client.request({ cmd: 'AUTHENTICATE', args: { access_token: ACCESS_TOKEN } });
  if (reply.evt === 'ERROR') throw new Error(`sign-in failed: ${JSON.stringify(reply)}`);
  return client;
}

export const GENERAL = {
  id: '199737254929760257',
  name: 'General',
  guild_id: '199737254929760256',
  members: [
    {
      user: { id: '190320984123768832', username: 'test 2', discriminator: '7479', avatar: 'b004ec1740a63ca06ae2e14c5cee11f3' },
      nick: 'test user 2',
      volume: 110,
    },
  ],
};

export const LOBBY = { id: '300000000000000001', name: 'Lobby', guild_id: '199737254929760256', members: [] };

/** A documented example payload from test/documented. */
export async function documented(name) {
  return JSON.parse(await readFile(new URL(`./documented/${name}.json`, import.meta.url), 'utf8'));
}

/**
 * The places where `actual` lacks a field of `example` or holds another JSON
 * type there (null in either counts as any type; arrays compare their first
 * elements). Extra fields in `actual` are fine: Discord sends more than it documents.
 */
export function shapeMismatches(actual, example, path = '$') {
  if (actual === null || example === null) return [];
  const kind = (v) => (Array.isArray(v) ? 'array' : typeof v);
  if (kind(actual) !== kind(example)) return [`${path}: ${kind(actual)} where the example has ${kind(example)}`];
  if (Array.isArray(example)) {
    if (example.length === 0) return [];
    if (actual.length === 0) return [`${path}: empty where the example has elements`];
    return shapeMismatches(actual[0], example[0], `${path}[0]`);
  }
  if (typeof example !== 'object') return [];
  return Object.keys(example).flatMap((key) =>
    Object.hasOwn(actual, key) ? shapeMismatches(actual[key], example[key], `${path}.${key}`) : [`${path}.${key}: missing`],
  );
}

/**
 * Opens a WebSocket by hand: writes `lines` as the handshake head, reads up to
 * the end of the response head. Resolves with the socket, the response head and
 * any bytes after it.
 */
export function rawHandshake(port, lines) {
  const socket = connect(port, '127.0.0.1');
  socket.write(`${lines.join('\r\n')}\r\n\r\n`);
  let buffer = Buffer.alloc(0);
  return new Promise((resolve, reject) => {
    const onData = (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      const end = buffer.indexOf('\r\n\r\n');
      if (end === -1) return;
      socket.off('data', onData);
      socket.off('error', reject);
      socket.pause();
      resolve({ socket, response: buffer.subarray(0, end).toString('latin1'), rest: buffer.subarray(end + 4) });
    };
    socket.on('data', onData);
    socket.on('error', reject);
  });
}

/** The handshake head Quillvane writes, header by header, in its order. */
export function quillvaneHandshake(port, key = 'dGhlIHNhbXBsZSBub25jZQ==') {
  return [
    'GET /?v=1&client_id=192741864418312192 HTTP/1.1',
    `Host: 127.0.0.1:${port}`,
    'Connection: Upgrade',
    'Upgrade: websocket',
    'Sec-WebSocket-Version: 13',
    `Sec-WebSocket-Key: ${key}`,
    'Origin: https://api.quillvane.test',
  ];
}

/**
 * Collects what the server sends on a socket after the handshake: `bytes`, a
 * promise `firstFrame`, and `ended`, which resolves with 'end' for a normal
 * end of the connection or with the error code (ECONNRESET for a reset).
 */
export function collectServerBytes(socket, initial) {
  const collected = { bytes: initial };
  collected.ended = new Promise((resolve) => {
    socket.on('end', () => resolve('end'));
    socket.on('error', (error) => resolve(error.code));
  });
  collected.firstFrame = new Promise((resolve) => {
    const check = () => frameOpcodes(collected.bytes).length > 0 && resolve();
    socket.on('data', (chunk) => {
      collected.bytes = Buffer.concat([collected.bytes, chunk]);
      check();
    });
    check();
  });
  socket.resume();
  return collected;
}

/** The opcodes of the unmasked frames a server sent, in order (1 text, 8 close, 9 ping…). */
export function frameOpcodes(bytes) {
  const opcodes = [];
  let i = 0;
  while (i + 2 <= bytes.length) {
    opcodes.push(bytes[i] & 0x0f);
    let length = bytes[i + 1] & 0x7f;
    let header = 2;
    if (length === 126) {
      length = bytes.readUInt16BE(i + 2);
      header = 4;
    } else if (length === 127) {
      length = Number(bytes.readBigUInt64BE(i + 2));
      header = 10;
    }
    i += header + length;
  }
  return opcodes;
}
