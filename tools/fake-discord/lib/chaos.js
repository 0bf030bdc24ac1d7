// A hostile Discord: scenarios that break the protocol, flood the client or
// stall it, played on one connection each with a seeded generator, so that a
// run can be repeated exactly. Some act on the handshake, the others on the
// open connection, written as raw bytes past the WebSocket library where they
// break its framing.
import { dispatchFrame } from './protocol.js';
import { seededRandom } from './seeded-random.js';

// expect "drop": the client must end the connection itself (it was sent
// something no client may accept, or was left waiting for ever); null: any
// reaction is fine as long as the client survives it.
const SCENARIOS = {
  garbage: { stage: 'open', expect: 'drop', run: garbage },
  'masked-frame': { stage: 'open', expect: 'drop', run: maskedFrame },
  'invalid-utf8': { stage: 'open', expect: 'drop', run: invalidUtf8 },
  'unknown-events': { stage: 'open', expect: null, run: unknownEvents },
  'speaking-flood': { stage: 'open', expect: null, run: speakingFlood },
  reset: { stage: 'open', expect: null, run: reset },
  close: { stage: 'open', expect: null, run: close },
  'unread-pings': { stage: 'open', expect: null, run: unreadPings },
  'trickled-frame': { stage: 'open', expect: null, run: trickledFrame },
  'endless-frame': { stage: 'open', expect: 'drop', run: endlessFrame },
  'slow-handshake': { stage: 'handshake', expect: null, run: slowHandshake },
  'silent-handshake': { stage: 'handshake', expect: 'drop', run: silentHandshake },
};

export const CHAOS_SCENARIOS = Object.freeze(Object.keys(SCENARIOS));

// How long a client may take to end a connection it must not keep.
const DROP_TIMEOUT_MS = 30000;
// A flood's rate: SPEAKING events per second.
const SPEAKING_RATE = 10000;

/**
 * The scenarios of one chaos plan, each with a seed of its own drawn from the
 * plan's seed: the n-th connection of the plan gets the n-th scenario, so the
 * same seed plays the same scenarios with the same bytes and moments.
 */
export class ChaosPlan {
  #queue;

  constructor({ seed, scenarios = null }) {
    const random = seededRandom(seed);
    const names = scenarios ?? random.shuffle(CHAOS_SCENARIOS);
    for (const name of names) {
      if (!(name in SCENARIOS)) throw new Error(`unknown chaos scenario "${name}" (known: ${CHAOS_SCENARIOS.join(', ')})`);
    }
    this.seed = seed;
    this.#queue = names.map((name) => ({ name, seed: random.int(0, 2 ** 31 - 1) }));
  }

  get remaining() {
    return this.#queue.map(({ name }) => name);
  }

  /** The next scenario for a new connection, or null once the plan is played out. */
  take() {
    const next = this.#queue.shift();
    return next === undefined ? null : new ChaosRun(next.name, next.seed);
  }
}

/** One scenario played on one connection, and its record. */
export class ChaosRun {
  #finished;
  #finish;

  constructor(name, seed) {
    const { stage, expect } = SCENARIOS[name];
    this.name = name;
    this.seed = seed;
    this.stage = stage;
    this.expect = expect;
    this.random = seededRandom(seed);
    this.steps = [];
    this.serverEnded = false;
    this.record = { scenario: name, seed, expect, steps: this.steps, startedAt: null, finishedAt: null, outcome: null };
    this.#finished = new Promise((resolve) => {
      this.#finish = resolve;
    });
  }

  get finished() {
    return this.#finished;
  }

  note(step) {
    this.steps.push(step);
  }

  /**
   * Plays the scenario. `context`: {connection, socket, world, proceed} where
   * `proceed()` completes a held handshake. Never rejects: a fault of the
   * scenario itself ends up in the record.
   */
  async play(context) {
    this.record.startedAt = Date.now();
    const { socket } = context;
    // The client's end of its side counts: a socket still in its handshake is not ended by anyone else.
    const closed = new Promise((resolve) => {
      if (socket.destroyed || socket.readableEnded) resolve();
      socket.once('close', resolve);
      socket.once('end', resolve);
    });
    const isClosed = () => socket.destroyed || socket.readableEnded;
    void closed.then(() => {
      if (context.connection.ws === null) socket.destroy();
    });
    try {
      await SCENARIOS[this.name].run(this, { ...context, closed, isClosed });
      if (this.expect === 'drop' && !isClosed()) {
        const dropped = await Promise.race([closed.then(() => true), sleep(DROP_TIMEOUT_MS).then(() => false)]);
        if (!dropped) {
          this.serverEnded = true;
          socket.destroy();
        }
      }
      const open = !isClosed();
      this.record.outcome = open ? 'open' : this.serverEnded ? 'ended by the fake' : 'ended by the client';
    } catch (error) {
      this.record.outcome = `fault of the scenario: ${error.message}`;
    }
    this.record.finishedAt = Date.now();
    this.#finish(this.record);
  }
}

// Timers of a scenario never keep the process alive on their own.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

/** A frame as a server would send it, or as none may: any opcode, reserved bits, a mask, a length that is not the payload's. */
export function serverFrame(opcode, payload = Buffer.alloc(0), { fin = true, rsv = 0, mask = null, announced = payload.length } = {}) {
  const head = [(fin ? 0x80 : 0) | ((rsv & 7) << 4) | (opcode & 0x0f)];
  const maskBit = mask === null ? 0 : 0x80;
  let length;
  if (announced < 126) {
    head.push(maskBit | announced);
  } else if (announced <= 0xffff) {
    head.push(maskBit | 126, announced >> 8, announced & 0xff);
  } else {
    head.push(maskBit | 127);
    length = Buffer.alloc(8);
    length.writeBigUInt64BE(BigInt(announced));
  }
  const parts = [Buffer.from(head)];
  if (length) parts.push(length);
  if (mask !== null) {
    parts.push(mask);
    parts.push(Buffer.from(payload.map((byte, i) => byte ^ mask[i % 4])));
  } else {
    parts.push(payload);
  }
  return Buffer.concat(parts);
}

// Writes raw bytes unless the connection is gone.
function write(context, bytes) {
  if (!context.isClosed()) context.socket.write(bytes);
}

async function writeTrickled(run, context, bytes, { maxMs }) {
  const deadline = Date.now() + maxMs;
  let offset = 0;
  while (offset < bytes.length && !context.isClosed() && Date.now() < deadline) {
    const size = run.random.int(1, 8);
    write(context, bytes.subarray(offset, offset + size));
    offset = Math.min(offset + size, bytes.length);
    await sleep(run.random.int(1, 30));
  }
  return offset;
}

function sendText(context, text) {
  if (!context.isClosed() && context.connection.isOpen) context.connection.send(text);
}

// ---- scenarios on the open connection ----

async function garbage(run, context) {
  await sleep(run.random.int(0, 1500));
  // The first byte sets a reserved bit, which no client without extensions may accept.
  const bytes = Buffer.concat([Buffer.from([run.random.int(0, 255) | 0x40]), run.random.bytes(run.random.int(1, 512))]);
  run.note(`${bytes.length} random bytes, reserved bit set`);
  write(context, bytes);
}

async function maskedFrame(run, context) {
  await sleep(run.random.int(0, 1500));
  const payload = Buffer.from(JSON.stringify(dispatchFrame('SPEAKING_START', { user_id: '1' })));
  run.note('a masked text frame');
  write(context, serverFrame(0x1, payload, { mask: run.random.bytes(4) }));
}

const INVALID_UTF8 = [[0xff], [0xc3, 0x28], [0xed, 0xa0, 0x80], [0xc0, 0xaf], [0xe2, 0x82], [0xf4, 0x90, 0x80, 0x80]];

async function invalidUtf8(run, context) {
  await sleep(run.random.int(0, 1500));
  const bad = Buffer.from(run.random.pick(INVALID_UTF8));
  const text = Buffer.from(JSON.stringify(dispatchFrame('VOICE_STATE_UPDATE', { nick: 'X' })));
  const at = run.random.int(0, text.length);
  const payload = Buffer.concat([text.subarray(0, at), bad, text.subarray(at)]);
  if (run.random.next() < 0.5) {
    run.note(`a text frame with ${bad.toString('hex')} at ${at}`);
    write(context, serverFrame(0x1, payload));
  } else {
    // Fragmented: the bad sequence arrives in a continuation frame.
    const cut = Math.min(at, payload.length);
    run.note(`a text message in two fragments with ${bad.toString('hex')} at ${at}`);
    write(context, Buffer.concat([serverFrame(0x1, payload.subarray(0, cut), { fin: false }), serverFrame(0x0, payload.subarray(cut))]));
  }
}

function nested(depth) {
  return '['.repeat(depth) + ']'.repeat(depth);
}

async function unknownEvents(run, context) {
  const count = run.random.int(50, 400);
  const kinds = {};
  for (let i = 0; i < count && !context.isClosed(); i++) {
    const kind = run.random.pick(['event', 'reply', 'not-an-object', 'not-json', 'binary', 'nested', 'large', 'no-data']);
    kinds[kind] = (kinds[kind] ?? 0) + 1;
    switch (kind) {
      case 'event':
        sendText(context, JSON.stringify(dispatchFrame(`UNKNOWN_${run.random.int(0, 999)}`, { value: run.random.int(0, 1e9) })));
        break;
      case 'reply':
        sendText(context, JSON.stringify({ cmd: 'GET_CHANNEL', data: null, nonce: String(run.random.int(0, 1e9)) }));
        break;
      case 'not-an-object':
        sendText(context, run.random.pick(['[]', '42', '"text"', 'null', 'true']));
        break;
      case 'not-json':
        sendText(context, `{"cmd": "DISPATCH", "evt": ${run.random.int(0, 1e6)}`);
        break;
      case 'binary':
        if (context.connection.isOpen) context.connection.ws.send(run.random.bytes(run.random.int(0, 2048)));
        break;
      case 'nested':
        sendText(context, `{"cmd":"DISPATCH","evt":"SPEAKING_START","data":${nested(run.random.int(100, 20000))}}`);
        break;
      case 'large':
        sendText(context, JSON.stringify(dispatchFrame('SPEAKING_START', { user_id: 'x'.repeat(run.random.int(10000, 500000)) })));
        break;
      case 'no-data':
        sendText(context, JSON.stringify({ cmd: 'DISPATCH', evt: 'SPEAKING_START' }));
        break;
    }
    if (i % 20 === 0) await sleep(run.random.int(0, 20));
  }
  run.note(`${count} frames: ${JSON.stringify(kinds)}`);
}

// Waits for the client to follow a channel's speaking; the channel id, or null.
async function subscribedChannel(context, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline && !context.isClosed()) {
    const subscription = context.connection.subscriptions().find((s) => s.evt === 'SPEAKING_START' && s.args?.channel_id !== undefined);
    if (subscription) return String(subscription.args.channel_id);
    await sleep(50);
  }
  return null;
}

async function speakingFlood(run, context) {
  const channelId = await subscribedChannel(context, 15000);
  if (channelId === null) throw new Error('the client never subscribed to SPEAKING_START');
  const memberIds = (context.world.channelObject(channelId)?.voice_states ?? []).map((state) => state.user.id);
  if (memberIds.length === 0) throw new Error(`channel ${channelId} has no members to speak`);
  // A fixed number of events, paced at the rate; a busy machine stretches the time, not the count.
  const total = Math.round((run.random.int(1000, 3000) * SPEAKING_RATE) / 1000);
  const start = Date.now();
  let sent = 0;
  while (sent < total && context.connection.isOpen) {
    const due = Math.min(total, Math.floor(((Date.now() - start + 10) * SPEAKING_RATE) / 1000));
    for (; sent < due && context.connection.isOpen; sent++) {
      const evt = sent % 2 === 0 ? 'SPEAKING_START' : 'SPEAKING_STOP';
      context.connection.send(dispatchFrame(evt, { user_id: run.random.pick(memberIds) }));
    }
    await sleep(10);
  }
  // Everyone falls silent at the end, so the list settles.
  for (const userId of memberIds) sendText(context, JSON.stringify(dispatchFrame('SPEAKING_STOP', { user_id: userId })));
  const seconds = (Date.now() - start) / 1000;
  run.note(`${sent} SPEAKING events in ${seconds.toFixed(2)} s (${Math.round(sent / seconds)}/s) on channel ${channelId}`);
}

async function reset(run, context) {
  await sleep(run.random.int(0, 2000));
  const mode = run.random.pick(['end', 'rst']);
  run.note(`reset (${mode})`);
  run.serverEnded = true;
  if (context.connection.isOpen) context.connection.reset(mode);
}

const CLOSE_CODES = [null, 1000, 1001, 1002, 1003, 1008, 1011, 4000, 4001, 4002, 4003, 4004, 4005, 4006, 4009];

async function close(run, context) {
  await sleep(run.random.int(0, 2000));
  run.serverEnded = true;
  if (run.random.next() < 0.25) {
    // A close frame whose payload is a single byte: no code can be read from it.
    run.note('a close frame with a one-byte payload');
    write(context, serverFrame(0x8, Buffer.from([0x03])));
    await sleep(1000);
    if (!context.isClosed()) context.socket.destroy();
    return;
  }
  const code = run.random.pick(CLOSE_CODES);
  const reason = 'r'.repeat(run.random.int(0, 123));
  run.note(`close ${code ?? 'without a code'}, reason of ${reason.length} bytes`);
  if (context.connection.isOpen) context.connection.closeWith(code, code === null ? '' : reason);
  // The closing handshake: the client answers and the connection ends.
  await Promise.race([context.closed, sleep(5000)]);
}

async function unreadPings(run, context) {
  // Pings keep coming while the client's pongs are never read.
  context.socket.pause();
  const count = run.random.int(20000, 100000);
  const payload = run.random.bytes(125);
  let sent = 0;
  while (sent < count && context.connection.isOpen) {
    for (let i = 0; i < 2000 && sent < count; i++, sent++) context.connection.ws.ping(payload);
    await sleep(1);
  }
  run.note(`${sent} pings of 125 bytes, pongs left unread`);
  await sleep(run.random.int(500, 2000));
  run.serverEnded = true;
  if (!context.isClosed()) context.socket.resetAndDestroy();
}

async function trickledFrame(run, context) {
  await sleep(run.random.int(0, 1000));
  const frame = serverFrame(0x1, Buffer.from(JSON.stringify(dispatchFrame('UNKNOWN_TRICKLED', { filler: 'f'.repeat(run.random.int(10, 300)) }))));
  const written = await writeTrickled(run, context, frame, { maxMs: 6000 });
  run.note(`a ${frame.length}-byte frame trickled, ${written} bytes written`);
}

async function endlessFrame(run, context) {
  await sleep(run.random.int(0, 1000));
  const announced = run.random.pick([2 ** 30, 2 ** 40, 2 ** 62]);
  const opcode = run.random.pick([0x1, 0x2]);
  run.note(`a frame announcing ${announced} bytes, then a trickle`);
  write(context, serverFrame(opcode, Buffer.alloc(0), { announced }));
  await writeTrickled(run, context, run.random.bytes(4096), { maxMs: 5000 });
}

// ---- scenarios on the handshake ----

async function slowHandshake(run, context) {
  const delay = run.random.int(500, 3000);
  run.note(`handshake answered after ${delay} ms`);
  await sleep(delay);
  if (!context.isClosed()) context.proceed();
}

async function silentHandshake(run) {
  run.note('handshake never answered');
}
