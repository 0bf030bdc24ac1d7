import { WebSocket } from 'ws';
import { canonicalJson } from './match.js';
import { CHANNEL_EVENTS } from './protocol.js';
import { headerPairs } from './raw-headers.js';

const RESET_MODES = ['end', 'rst'];

/**
 * One client connection of the fake RPC service: its handshake as received,
 * the socket under it, whether it has signed in, and its live subscriptions.
 */
export class RpcConnection {
  #subscriptions = new Map(); // canonical key -> { evt, args }
  #closeInitiator = null;
  #onSend;

  /**
   * @param {object} options
   * @param {number} options.id
   * @param {object} options.handshake what describeHandshake() made of the upgrade request
   * @param {import('node:net').Socket} options.socket
   * @param {(connection: RpcConnection, raw: string) => void} options.onSend called with every text sent
   */
  constructor({ id, handshake, socket, onSend }) {
    this.id = id;
    this.handshake = handshake;
    this.socket = socket;
    this.#onSend = onSend;
    this.ws = null;
    /** 'upgrading' | 'rejected' | 'open' | 'closed' */
    this.state = 'upgrading';
    this.rejectedWithStatus = null;
    this.accessToken = null;
    this.openedAt = null;
    this.closedAt = null;
    this.close = null;
    this.lastError = null;
    /** The chaos scenario played on this connection (a ChaosRun), or null. */
    this.chaos = null;
  }

  get clientId() {
    return this.handshake.query.client_id ?? null;
  }

  get isOpen() {
    return this.state === 'open' && this.ws.readyState === WebSocket.OPEN;
  }

  get authenticated() {
    return this.accessToken !== null;
  }

  attach(ws, onClosed) {
    this.ws = ws;
    this.state = 'open';
    this.openedAt = Date.now();
    ws.on('close', (code, reason) => {
      this.state = 'closed';
      this.closedAt = Date.now();
      this.close = { code, reason: reason.toString('utf8'), initiator: this.#closeInitiator ?? 'client' };
      onClosed(this);
    });
    // A peer that breaks the protocol or the connection shows up as an error, then a close.
    ws.on('error', (error) => {
      this.lastError = error.message;
    });
  }

  /** Sends one frame: an object is serialised as compact JSON, a text goes as it is. */
  send(frame) {
    if (!this.isOpen) throw new Error(`connection ${this.id} is not open`);
    const raw = typeof frame === 'string' ? frame : JSON.stringify(frame);
    this.ws.send(raw);
    this.#onSend(this, raw);
  }

  /** Sends a close frame; code null sends one without a code. */
  closeWith(code, reason = '') {
    if (!this.isOpen) throw new Error(`connection ${this.id} is not open`);
    this.#closeInitiator = 'server';
    if (code === null || code === undefined) this.ws.close();
    else this.ws.close(code, reason);
  }

  /**
   * Ends the TCP connection without a close frame: 'end' closes it normally
   * (FIN), the way a quitting process does; 'rst' aborts it with a TCP reset.
   */
  reset(mode = 'end') {
    if (!RESET_MODES.includes(mode)) throw new Error(`reset mode must be one of ${RESET_MODES.join(', ')}`);
    if (!this.isOpen) throw new Error(`connection ${this.id} is not open`);
    this.#closeInitiator = mode === 'rst' ? 'reset-rst' : 'reset-end';
    if (mode === 'rst') this.socket.resetAndDestroy();
    else this.socket.destroy();
  }

  ping(payload) {
    if (!this.isOpen) throw new Error(`connection ${this.id} is not open`);
    this.ws.ping(payload);
  }

  subscribe(evt, args) {
    this.#subscriptions.set(subscriptionKey(evt, args), { evt, args: args ?? {} });
  }

  unsubscribe(evt, args) {
    this.#subscriptions.delete(subscriptionKey(evt, args));
  }

  /** Whether an event of this name (and, for per-channel events, of this channel) reaches the connection. */
  wants(evt, channelId) {
    if (!this.isOpen) return false;
    for (const subscription of this.#subscriptions.values()) {
      if (subscription.evt !== evt) continue;
      if (!CHANNEL_EVENTS.includes(evt) || channelId === null || String(subscription.args.channel_id) === channelId) return true;
    }
    return false;
  }

  subscriptions() {
    return structuredClone([...this.#subscriptions.values()]);
  }

  describe() {
    return {
      id: this.id,
      state: this.state,
      handshake: this.handshake,
      rejectedWithStatus: this.rejectedWithStatus,
      clientId: this.clientId,
      authenticated: this.authenticated,
      accessToken: this.accessToken,
      subscriptions: this.subscriptions(),
      openedAt: this.openedAt,
      closedAt: this.closedAt,
      close: this.close,
      lastError: this.lastError,
      chaos: this.chaos === null ? null : structuredClone(this.chaos.record),
    };
  }
}

/** The upgrade request as received: request line, header names in their case and order, query. */
export function describeHandshake(req) {
  const url = new URL(req.url, 'http://127.0.0.1');
  return {
    at: Date.now(),
    requestLine: `${req.method} ${req.url} HTTP/${req.httpVersion}`,
    method: req.method,
    path: req.url,
    httpVersion: req.httpVersion,
    headers: headerPairs(req.rawHeaders),
    query: Object.fromEntries(url.searchParams),
    origin: req.headers.origin ?? null,
    remoteAddress: req.socket.remoteAddress,
    remotePort: req.socket.remotePort,
  };
}

function subscriptionKey(evt, args) {
  return `${evt} ${canonicalJson(args ?? {})}`;
}
