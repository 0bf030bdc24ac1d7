import { createServer, STATUS_CODES } from 'node:http';
import { WebSocketServer } from 'ws';
import { ChaosPlan } from './chaos.js';
import { Grants } from './grants.js';
import { closeServer, listen } from './loopback.js';
import { matches } from './match.js';
import { RPC_CLOSE, RPC_ERROR, dispatchFrame, errorFrame } from './protocol.js';
import { answerCommand, authorizeReply } from './rpc-commands.js';
import { RpcConnection, describeHandshake } from './rpc-connection.js';
import { VoiceWorld } from './voice-world.js';
import { Waiters } from './waiters.js';

const READY_CONFIG = Object.freeze({
  cdn_host: 'cdn.discordapp.com',
  api_endpoint: '//discord.com/api',
  environment: 'production',
});

const DEFAULT_APPLICATION = Object.freeze({
  description: 'test app description',
  icon: null,
  name: 'test app',
});

/**
 * Starts the fake Discord RPC service on host:port (port 0: an ephemeral one).
 * `clientId`: when given, connections with another client_id are closed with 4000.
 * `rpcOrigins`: when given, connections whose Origin is not listed are closed with 4001.
 */
export async function startFakeDiscord({ port = 6463, host = '127.0.0.1', clientId = null, rpcOrigins = null } = {}) {
  const fake = new FakeDiscord({ clientId, rpcOrigins });
  await fake.listen(port, host);
  return fake;
}

export class FakeDiscord {
  grants = new Grants();
  world = new VoiceWorld();
  behaviour = {
    clientId: null,
    rpcOrigins: null,
    application: { ...DEFAULT_APPLICATION },
    authorize: { error: null, hold: false },
    authenticateError: null,
    expires: null,
    handshakeStatus: null,
  };

  #httpServer = createServer((req, res) => {
    res.writeHead(404, { 'content-type': 'text/plain' }).end('Not Found');
  });
  #wss = new WebSocketServer({ noServer: true, perMessageDeflate: false, clientTracking: false });
  #connections = new Map(); // id -> RpcConnection
  #nextConnectionId = 1;
  #received = []; // frames received, in arrival order
  #sent = []; // frames sent, in order
  #nextSeq = 1;
  #heldAuthorizes = [];
  #chaos = null; // ChaosPlan while chaos mode is on
  #waiters = new Waiters();
  #session = {
    world: this.world,
    grants: this.grants,
    behaviour: this.behaviour,
    holdAuthorize: (connection, frame) => this.#heldAuthorizes.push({ connection, frame }),
  };

  constructor({ clientId = null, rpcOrigins = null } = {}) {
    if (clientId !== null && (typeof clientId !== 'string' || clientId === '')) throw new TypeError('clientId must be a non-empty text');
    if (rpcOrigins !== null && !(Array.isArray(rpcOrigins) && rpcOrigins.every((o) => typeof o === 'string'))) {
      throw new TypeError('rpcOrigins must be a list of texts');
    }
    this.behaviour.clientId = clientId;
    this.behaviour.rpcOrigins = rpcOrigins;
    this.#httpServer.on('upgrade', (req, socket, head) => this.#onUpgrade(req, socket, head));
  }

  async listen(port, host) {
    this.port = await listen(this.#httpServer, port, host);
    this.host = host;
  }

  get url() {
    return `ws://${this.host.includes(':') ? `[${this.host}]` : this.host}:${this.port}`;
  }

  // ---- scripting the Discord client ----

  setUser(user) {
    this.world.setUser(user);
  }

  setApplication({ name, description, icon } = {}) {
    Object.assign(this.behaviour.application, dropUndefined({ name, description, icon }));
  }

  /**
   * How AUTHORIZE is answered from now on: with `code` (null: a random one per
   * request), with an ERROR frame carrying `error` {code, message}, or, with
   * `hold`, not until releaseAuthorize().
   */
  setAuthorize({ code = null, error = null, hold = false } = {}) {
    this.grants.setAuthorizeCode(code);
    this.behaviour.authorize = { error: requireErrorOrNull(error), hold: Boolean(hold) };
  }

  /** Answers every held AUTHORIZE (per the code/error setting); returns how many were answered. */
  releaseAuthorize() {
    const held = this.#heldAuthorizes.splice(0);
    const open = held.filter(({ connection }) => connection.isOpen);
    for (const { connection, frame } of open) connection.send(authorizeReply(this.#session, frame));
    return open.length;
  }

  /** Makes every AUTHENTICATE fail with this {code, message}; null: answer by the token again. */
  setAuthenticateError(error) {
    this.behaviour.authenticateError = requireErrorOrNull(error);
  }

  /** The `expires` text of AUTHENTICATE replies; null: seven days from the reply. */
  setTokenExpiry(expires) {
    if (expires !== null && typeof expires !== 'string') throw new TypeError('expires must be a text or null');
    this.behaviour.expires = expires;
  }

  acceptToken(token, scopes) {
    this.grants.acceptToken(token, scopes);
  }

  revokeToken(token) {
    this.grants.revokeToken(token);
  }

  /** The token the token service hands out for every code from now on; null: a random one each time. */
  setExchangeToken(token) {
    this.grants.setExchangeToken(token);
  }

  /** Answers every WebSocket handshake with this HTTP status instead of upgrading; null: upgrade again. */
  setHandshakeRejection(status) {
    if (status !== null && !(Number.isInteger(status) && status >= 200 && status <= 599 && status !== 101)) {
      throw new TypeError('status must be an HTTP status code other than 101, or null');
    }
    this.behaviour.handshakeStatus = status;
  }

  setChannel(channel) {
    this.world.setChannel(channel);
  }

  removeChannel(channelId) {
    this.world.removeChannel(channelId);
  }

  /** Moves the user into a channel, to another, or out of voice (null); dispatches what Discord would. */
  setUserChannel(channelId, options) {
    return this.#deliver(this.world.setUserChannel(channelId, options));
  }

  addMember(channelId, member) {
    return this.#deliver(this.world.addMember(channelId, member));
  }

  updateMember(userId, patch) {
    return this.#deliver(this.world.updateMember(userId, patch));
  }

  removeMember(userId) {
    return this.#deliver(this.world.removeMember(userId));
  }

  setSpeaking(userId, speaking) {
    return this.#deliver(this.world.setSpeaking(userId, speaking));
  }

  /** Sends {cmd: DISPATCH, evt, data} to the connections subscribed to evt (for channelId, when given). */
  dispatch(evt, data, { channelId = null } = {}) {
    if (typeof evt !== 'string' || evt === '') throw new TypeError('evt must be a non-empty text');
    return this.#deliver([{ evt, channelId, data }]);
  }

  // ---- chaos mode ----

  /**
   * Turns chaos mode on: each new connection gets the next scenario of the
   * plan (`scenarios`, by default every scenario in an order drawn from
   * `seed`), played with a seed drawn from `seed`; once the plan is played out
   * connections are served normally again. null turns it off.
   */
  setChaos(plan) {
    if (plan === null || plan === undefined) {
      this.#chaos = null;
      return null;
    }
    this.#chaos = new ChaosPlan({ seed: plan.seed, scenarios: plan.scenarios ?? null });
    return this.#chaos.remaining;
  }

  /** The scenarios not yet played. */
  chaosRemaining() {
    return this.#chaos === null ? [] : this.#chaos.remaining;
  }

  /** What each chaos scenario did so far: [{connection, scenario, seed, expect, steps, startedAt, finishedAt, outcome}]. */
  chaosRecords() {
    return [...this.#connections.values()].filter((c) => c.chaos !== null).map((c) => ({ connection: c.id, ...structuredClone(c.chaos.record) }));
  }

  /** Resolves with the record of the scenario played on a connection once it has finished. */
  waitForChaos(id, { timeout } = {}) {
    return this.#waiters.wait(
      () => {
        const { chaos } = this.#connection(id);
        if (chaos === null) throw new Error(`connection ${id} plays no chaos scenario`);
        return chaos.record.finishedAt === null ? undefined : { connection: id, ...structuredClone(chaos.record) };
      },
      { timeout, what: `the chaos scenario of connection ${id} to finish` },
    );
  }

  // ---- acting on connections ----

  /** Sends a frame (an object, or a text sent as it is) whatever the subscriptions. */
  sendFrame(frame, { connection } = {}) {
    if (typeof frame !== 'string' && (frame === null || typeof frame !== 'object')) throw new TypeError('frame must be an object or a text');
    const targets = this.#targets(connection);
    for (const target of targets) target.send(frame);
    return targets.map((target) => target.id);
  }

  /** Sends a close frame with code and reason (code null: a close frame without code). */
  closeConnection({ connection, code = 1000, reason = '' } = {}) {
    const targets = this.#targets(connection);
    for (const target of targets) target.closeWith(code, reason);
    return targets.map((target) => target.id);
  }

  /** Drops the TCP connection without a close frame: mode 'end' (FIN) or 'rst' (TCP reset). */
  resetConnection({ connection, mode = 'end' } = {}) {
    const targets = this.#targets(connection);
    for (const target of targets) target.reset(mode);
    return targets.map((target) => target.id);
  }

  ping({ connection, payload = '' } = {}) {
    const targets = this.#targets(connection);
    for (const target of targets) target.ping(payload);
    return targets.map((target) => target.id);
  }

  // ---- the record ----

  connections() {
    return [...this.#connections.values()].map((connection) => connection.describe());
  }

  connection(id) {
    return this.#connection(id).describe();
  }

  subscriptions(id) {
    return this.#connection(id).subscriptions();
  }

  /** Frames received, oldest first: { seq, connection, at, raw, frame } (frame null when not JSON). */
  receivedFrames({ connection = null, after = 0 } = {}) {
    return this.#received.filter((r) => r.seq > after && (connection === null || r.connection === connection));
  }

  /** Frames sent, oldest first, same layout. */
  sentFrames({ connection = null, after = 0 } = {}) {
    return this.#sent.filter((r) => r.seq > after && (connection === null || r.connection === connection));
  }

  /** The sequence number of the latest frame in or out; pass it as `after` to wait only for later ones. */
  lastSeq() {
    return this.#nextSeq - 1;
  }

  clearRecords() {
    this.#received.length = 0;
    this.#sent.length = 0;
  }

  snapshot() {
    return {
      url: this.url,
      world: this.world.snapshot(),
      grants: this.grants.snapshot(),
      behaviour: structuredClone(this.behaviour),
      heldAuthorizes: this.#heldAuthorizes.length,
      connections: this.connections(),
    };
  }

  // ---- waiting ----

  /** Resolves with the first received frame after `after` that matches (a partial object or a predicate). */
  async waitForFrame(match, { after = 0, connection = null, timeout } = {}) {
    const [found] = await this.waitForFrames(match, { count: 1, after, connection, timeout });
    return found;
  }

  /** Resolves with the first `count` matching received frames after `after`. */
  waitForFrames(match, { count = 1, after = 0, connection = null, timeout } = {}) {
    return this.#waiters.wait(
      () => {
        const found = this.receivedFrames({ connection, after }).filter((r) => r.frame !== null && matches(r.frame, match));
        return found.length >= count ? found.slice(0, count) : undefined;
      },
      { timeout, what: `${count} frame(s) matching ${describeMatch(match)}` },
    );
  }

  /** Resolves with the first connection whose id is above `after` and whose state matches `state` (default: open). */
  waitForConnection({ after = 0, state = 'open', timeout } = {}) {
    return this.#waiters.wait(
      () => this.connections().find((c) => c.id > after && c.state === state),
      { timeout, what: `a connection in state ${state}` },
    );
  }

  /** Resolves with the connection's description once it has closed. */
  waitForClose(id, { timeout } = {}) {
    return this.#waiters.wait(
      () => {
        const connection = this.#connection(id);
        return connection.state === 'closed' || connection.state === 'rejected' ? connection.describe() : undefined;
      },
      { timeout, what: `connection ${id} to close` },
    );
  }

  /** Resolves once the connection holds a subscription matching {evt, args}. */
  waitForSubscription(id, match, { timeout } = {}) {
    return this.#waiters.wait(
      () => this.#connection(id).subscriptions().find((s) => matches(s, match)),
      { timeout, what: `a subscription matching ${describeMatch(match)} on connection ${id}` },
    );
  }

  async close() {
    this.#waiters.cancelAll('the fake Discord was closed');
    for (const connection of this.#connections.values()) {
      if (connection.ws !== null) connection.ws.terminate();
      else connection.socket.destroy();
    }
    await closeServer(this.#httpServer);
  }

  // ---- internals ----

  #onUpgrade(req, socket, head) {
    const connection = new RpcConnection({
      id: this.#nextConnectionId++,
      handshake: describeHandshake(req),
      socket,
      onSend: (from, raw) => {
        this.#record(this.#sent, from, raw);
        this.#waiters.notify();
      },
    });
    this.#connections.set(connection.id, connection);
    socket.on('close', () => {
      if (connection.state === 'upgrading') connection.state = 'rejected';
      this.#waiters.notify();
    });
    connection.chaos = this.#chaos?.take() ?? null;
    connection.chaos?.finished.then(() => this.#waiters.notify());
    if (connection.chaos?.stage === 'handshake') {
      void connection.chaos.play({ connection, socket, world: this.world, proceed: () => this.#upgrade(connection, req, socket, head) });
      return;
    }
    this.#upgrade(connection, req, socket, head);
  }

  #upgrade(connection, req, socket, head) {
    const status = this.behaviour.handshakeStatus ?? (new URL(req.url, 'http://127.0.0.1').pathname === '/' ? null : 404);
    if (status !== null) {
      connection.state = 'rejected';
      connection.rejectedWithStatus = status;
      socket.end(`HTTP/1.1 ${status} ${STATUS_CODES[status] ?? ''}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    this.#wss.handleUpgrade(req, socket, head, (ws) => this.#onOpen(connection, ws));
  }

  #onOpen(connection, ws) {
    connection.attach(ws, () => this.#waiters.notify());
    ws.on('message', (data, isBinary) => this.#onMessage(connection, data, isBinary));
    ws.on('pong', (data) => {
      this.#record(this.#received, connection, null, { pong: data.toString('base64') });
      this.#waiters.notify();
    });
    const refusal = this.#refusal(connection.handshake);
    if (refusal !== null) {
      connection.closeWith(refusal.code, refusal.reason);
    } else {
      connection.send(dispatchFrame('READY', { v: 1, config: READY_CONFIG, user: this.world.user }));
      if (connection.chaos?.stage === 'open') {
        void connection.chaos.play({ connection, socket: connection.socket, world: this.world, proceed: () => {} });
      }
    }
    this.#waiters.notify();
  }

  /** Why the service turns a new connection away, as a close code and reason, or null. */
  #refusal({ query, origin }) {
    const { clientId, rpcOrigins } = this.behaviour;
    if (query.v !== '1') return { code: RPC_CLOSE.INVALID_VERSION, reason: 'Invalid Version' };
    if (query.encoding !== undefined && query.encoding !== 'json') return { code: RPC_CLOSE.INVALID_ENCODING, reason: 'Invalid Encoding' };
    if (!query.client_id || (clientId !== null && query.client_id !== clientId)) return { code: RPC_CLOSE.INVALID_CLIENTID, reason: 'Invalid Client ID' };
    if (rpcOrigins !== null && !rpcOrigins.includes(origin)) return { code: RPC_CLOSE.INVALID_ORIGIN, reason: 'Invalid Origin' };
    return null;
  }

  #onMessage(connection, data, isBinary) {
    const raw = isBinary ? null : data.toString('utf8');
    const record = this.#record(this.#received, connection, raw, isBinary ? { binary: data.toString('base64') } : {});
    if (record.frame === null) {
      connection.send(errorFrame(null, null, RPC_ERROR.INVALID_PAYLOAD, 'Invalid payload: not a JSON object in a text message'));
    } else {
      try {
        answerCommand(this.#session, connection, record.frame);
      } catch (error) {
        // A fault of the fake itself: answer as Discord does to what it cannot handle, and keep serving.
        connection.lastError = error.message;
        if (connection.isOpen) connection.send(errorFrame(record.frame.cmd ?? null, record.frame.nonce ?? null, RPC_ERROR.UNKNOWN_ERROR, error.message));
      }
    }
    this.#waiters.notify();
  }

  #record(list, connection, raw, extra = {}) {
    const entry = { seq: this.#nextSeq++, connection: connection.id, at: performance.timeOrigin + performance.now(), raw, frame: null, ...extra };
    if (raw !== null) entry.frame = parseObject(raw);
    list.push(entry);
    return entry;
  }

  /** Sends each event to its subscribers; returns, per event, the ids of the connections it reached. */
  #deliver(events) {
    return events.map(({ evt, channelId, data }) => {
      const targets = [...this.#connections.values()].filter((c) => c.wants(evt, channelId));
      for (const target of targets) target.send(dispatchFrame(evt, data));
      return { evt, channelId, connections: targets.map((t) => t.id) };
    });
  }

  #targets(id) {
    if (id !== undefined && id !== null) {
      const connection = this.#connection(id);
      if (!connection.isOpen) throw new Error(`connection ${id} is not open`);
      return [connection];
    }
    const open = [...this.#connections.values()].filter((c) => c.isOpen);
    if (open.length === 0) throw new Error('no connection is open');
    return open;
  }

  #connection(id) {
    const connection = this.#connections.get(id);
    if (connection === undefined) throw new Error(`no connection ${id}`);
    return connection;
  }
}

function parseObject(raw) {
  try {
    const value = JSON.parse(raw);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

function requireErrorOrNull(error) {
  if (error === null || error === undefined) return null;
  if (typeof error !== 'object' || !Number.isInteger(error.code) || typeof error.message !== 'string') {
    throw new TypeError('error must be {code: integer, message: text} or null');
  }
  return { code: error.code, message: error.message };
}

function dropUndefined(object) {
  return Object.fromEntries(Object.entries(object).filter(([, value]) => value !== undefined));
}

function describeMatch(match) {
  return typeof match === 'function' ? 'a predicate' : JSON.stringify(match);
}
