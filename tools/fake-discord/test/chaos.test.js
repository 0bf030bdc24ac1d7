import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';
import { CHAOS_SCENARIOS, startFakeDiscord } from '../index.js';
import { ChaosPlan } from '../lib/chaos.js';
import { GENERAL, signedInClient } from './helpers.js';

const QUERY = 'v=1&client_id=192741864418312192';

// A plain client; resolves with how its connection ended: {error, code}.
function connectAndWaitForEnd(fake, options = {}) {
  const ws = new WebSocket(`${fake.url}/?${QUERY}`, { perMessageDeflate: false, ...options });
  return new Promise((resolve) => {
    let error = null;
    ws.on('error', (e) => {
      error = e.message;
    });
    ws.on('close', (code) => resolve({ error, code }));
  });
}

describe('chaos mode', () => {
  let fake;
  before(async () => {
    fake = await startFakeDiscord({ port: 0 });
    fake.setChannel(GENERAL);
  });
  after(() => fake.close());

  test('a seed gives the same scenarios with the same seeds; names are checked', () => {
    const take = (seed) => {
      const plan = new ChaosPlan({ seed });
      return CHAOS_SCENARIOS.map(() => {
        const run = plan.take();
        return `${run.name}:${run.seed}`;
      });
    };
    assert.deepEqual(take(7), take(7));
    assert.notDeepEqual(take(7), take(8));
    assert.deepEqual(take(7).map((s) => s.split(':')[0]).sort(), [...CHAOS_SCENARIOS].sort());
    assert.throws(() => new ChaosPlan({ seed: 1, scenarios: ['nope'] }), /unknown chaos scenario "nope"/);
  });

  // What a correct client (the ws library) does with each: it must end the connection.
  const breaches = [
    { scenario: 'garbage', error: /RSV1 must be clear|RSV2 and RSV3 must be clear|invalid opcode/i },
    { scenario: 'masked-frame', error: /MASK must be clear/ },
    { scenario: 'invalid-utf8', error: /invalid UTF-8 sequence/i },
    { scenario: 'endless-frame', error: /Max payload size exceeded|Unsupported WebSocket frame: payload length > 2\^53 - 1/ },
    { scenario: 'silent-handshake', error: /Opening handshake has timed out/, options: { handshakeTimeout: 500 } },
  ];
  for (const { scenario, error, options } of breaches) {
    test(`${scenario}: the client ends the connection and the record says so`, async () => {
      fake.setChaos({ seed: 42, scenarios: [scenario] });
      const before = fake.connections().length;
      const ended = await connectAndWaitForEnd(fake, { maxPayload: 1024 * 1024, ...options });
      assert.match(ended.error ?? '', error);
      const { id } = fake.connections()[before];
      const record = await fake.waitForChaos(id, { timeout: 10000 });
      assert.equal(record.scenario, scenario);
      assert.equal(record.outcome, 'ended by the client');
      assert.ok(record.steps.length > 0);
      assert.deepEqual(fake.chaosRemaining(), []);
    });
  }

  test('speaking-flood sends SPEAKING events at up to 10 000 a second to a subscribed client, then silences everyone', async () => {
    fake.setChaos({ seed: 5, scenarios: ['speaking-flood'] });
    const client = await signedInClient(fake);
    const { id } = fake.connections().at(-1);
    let speaking = 0;
    client.ws.on('message', (data) => {
      const frame = JSON.parse(data.toString());
      if (frame.cmd === 'DISPATCH' && frame.evt.startsWith('SPEAKING_')) speaking++;
    });
    await client.request({ cmd: 'SUBSCRIBE', evt: 'SPEAKING_START', args: { channel_id: GENERAL.id } });
    const record = await fake.waitForChaos(id, { timeout: 20000 });
    const [, sent, seconds] = /^(\d+) SPEAKING events in ([\d.]+) s/.exec(record.steps[0]);
    assert.ok(Number(sent) >= 10000 && Number(sent) <= 30000, record.steps[0]);
    // Paced: never faster than the rate (the first batch may run one tick ahead).
    assert.ok(Number(sent) / Number(seconds) <= 10000 * 1.1, record.steps[0]);
    const expected = Number(sent) + GENERAL.members.length;
    await new Promise((resolve) => {
      const check = setInterval(() => speaking >= expected && resolve(clearInterval(check)), 20);
    });
    assert.equal(speaking, expected);
    assert.equal(record.outcome, 'open');
    await client.close();
  });

  test('slow-handshake answers the handshake late, then serves the connection', async () => {
    fake.setChaos({ seed: 3, scenarios: ['slow-handshake'] });
    const started = Date.now();
    const client = await signedInClient(fake);
    assert.ok(Date.now() - started >= 500);
    const record = await fake.waitForChaos(fake.connections().at(-1).id);
    assert.equal(record.outcome, 'open');
    await client.close();
  });

  // The others need nothing of the client but to survive; each finishes and says what it did.
  for (const scenario of ['unknown-events', 'reset', 'close', 'unread-pings', 'trickled-frame']) {
    test(`${scenario} plays to its end against a client`, async () => {
      fake.setChaos({ seed: 11, scenarios: [scenario] });
      const before = fake.connections().length;
      const ws = new WebSocket(`${fake.url}/?${QUERY}`, { perMessageDeflate: false });
      ws.on('error', () => {});
      const { id } = await fake.waitForConnection({ after: fake.connections()[before - 1]?.id ?? 0 });
      const record = await fake.waitForChaos(id, { timeout: 20000 });
      assert.equal(record.scenario, scenario);
      assert.ok(record.steps.length > 0, JSON.stringify(record));
      assert.doesNotMatch(record.outcome, /fault of the scenario/);
      ws.terminate();
    });
  }

  test('off again: connections are served normally', async () => {
    fake.setChaos({ seed: 1, scenarios: ['garbage'] });
    fake.setChaos(null);
    const client = await signedInClient(fake);
    assert.equal(fake.connections().at(-1).chaos, null);
    await client.close();
  });
});
