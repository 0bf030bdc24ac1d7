import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { parseEnvelope, startFakeCrashReport } from '../index.js';

const binary = Buffer.from([0x78, 0x9c, 0x0a, 0x00, 0x0a, 0xff]);

describe('envelope reader', () => {
  it('reads items with and without a length, binary payloads with line feeds included', () => {
    const body = Buffer.concat([
      Buffer.from('{"event_id":"e1","sent_at":"2030-01-01T00:00:00.000Z"}\n'),
      Buffer.from('{"type":"event"}\n{"level":"error","message":"a\\nb"}\n'),
      Buffer.from(`{"type":"replay_recording","length":${binary.length}}\n`),
      binary,
      Buffer.from('\n{"type":"client_report","length":2}\n{}'),
    ]);
    const envelope = parseEnvelope(body);
    assert.deepEqual(envelope.header, { event_id: 'e1', sent_at: '2030-01-01T00:00:00.000Z' });
    assert.deepEqual(
      envelope.items.map((item) => item.header.type),
      ['event', 'replay_recording', 'client_report'],
    );
    assert.deepEqual(envelope.items[0].payload, { level: 'error', message: 'a\nb' });
    assert.deepEqual(envelope.items[1].payload, binary);
    assert.deepEqual(envelope.items[2].payload, {});
  });

  it('refuses an item that announces more bytes than the body holds', () => {
    assert.throws(() => parseEnvelope(Buffer.from('{}\n{"type":"attachment","length":10}\nabc')), /announces 10 bytes, 3 remain/);
  });
});

describe('fake crash-report service', () => {
  it("records envelopes sent to its project's endpoint and refuses other paths", async () => {
    const crash = await startFakeCrashReport({ project: 7 });
    try {
      const address = new URL(crash.dsn);
      assert.equal(address.username, '0123456789abcdef0123456789abcdef');
      const endpoint = `${crash.origin}/api/7/envelope/?sentry_key=${address.username}&sentry_version=7`;
      const accepted = await fetch(endpoint, { method: 'POST', body: '{}\n{"type":"event"}\n{"level":"error"}' });
      assert.equal(accepted.status, 200);
      assert.equal(accepted.headers.get('access-control-allow-origin'), '*');
      assert.equal((await fetch(`${crash.origin}/api/8/envelope/`, { method: 'POST', body: '{}' })).status, 404);
      assert.equal((await fetch(endpoint, { method: 'POST', body: 'no envelope' })).status, 400);

      const [item] = await crash.waitForItems((received) => received.type === 'event');
      assert.deepEqual(item.payload, { level: 'error' });
      assert.equal(item.request.query.sentry_key, address.username);
      assert.deepEqual(crash.events(), [{ level: 'error' }]);
      assert.equal(crash.requests().length, 3);
    } finally {
      await crash.close();
    }
  });
});
