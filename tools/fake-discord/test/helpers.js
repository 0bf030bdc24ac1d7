import { readFile } from 'node:fs/promises';
import { randomUUID } from 'node:crypto';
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
