import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startFakeDiscord } from '../index.js';
import { TestClient, collectServerBytes, frameOpcodes, quillvaneHandshake, rawHandshake, signedInClient } from './helpers.js';

describe('ending and feeding connections', () => {
  let fake;
  before(async () => {
    fake = await startFakeDiscord({ port: 0 });
  });
  after(() => fake.close());

  const closes = [
    { code: 4003, reason: 'Token revoked' },
    { code: null, reason: '' },
  ];
  for (const { code, reason } of closes) {
    test(`closeConnection sends a close frame ${code === null ? 'without a code' : `with ${code}`}`, async () => {
      const client = await TestClient.connect(fake);
      const [id] = fake.closeConnection({ connection: fake.connections().at(-1).id, code, reason });
      // ws reports a close frame without a code as 1005 "no status received".
      assert.deepEqual(await client.closed, { code: code ?? 1005, reason });
      const record = await fake.waitForClose(id);
      assert.equal(record.close.initiator, 'server');
    });
  }

  for (const { mode, ending } of [{ mode: 'end', ending: 'end' }, { mode: 'rst', ending: 'ECONNRESET' }]) {
    test(`resetConnection (${mode}) ends the TCP connection without a close frame`, async () => {
      const before = fake.connections().length;
      const { socket, rest } = await rawHandshake(fake.port, quillvaneHandshake(fake.port));
      const { id } = await fake.waitForConnection({ after: before });
      const server = collectServerBytes(socket, rest);
      await server.firstFrame;
      fake.resetConnection({ connection: id, mode });
      assert.equal(await server.ended, ending);
      socket.destroy();
      assert.deepEqual(frameOpcodes(server.bytes), [1], 'only the READY text frame, no close frame');
      const record = await fake.waitForClose(id);
      assert.deepEqual({ code: record.close.code, initiator: record.close.initiator }, { code: 1006, initiator: `reset-${mode}` });
    });
  }

  test('sendFrame sends objects as compact JSON and texts unchanged, to every open connection', async () => {
    const first = await signedInClient(fake);
    const second = await signedInClient(fake);
    fake.sendFrame({ cmd: 'DISPATCH', evt: 'NOTIFICATION_CREATE', data: { channel_id: '1' } });
    const ids = fake.sendFrame('{"cmd":"DISPATCH","evt":"VOICE_CONNECTION_STATUS","data":{"state":"VOICE_CONNECTED"}}', {
      connection: fake.connections().at(-1).id,
    });
    assert.deepEqual(ids, [fake.connections().at(-1).id]);
    await first.next({ evt: 'NOTIFICATION_CREATE' });
    await second.next({ evt: 'VOICE_CONNECTION_STATUS' });
    const sent = fake.sentFrames({ connection: ids[0] }).at(-1);
    assert.equal(sent.raw, '{"cmd":"DISPATCH","evt":"VOICE_CONNECTION_STATUS","data":{"state":"VOICE_CONNECTED"}}');
    await first.close();
    await second.close();
    assert.throws(() => fake.sendFrame({ cmd: 'DISPATCH' }), /no connection is open/);
  });
});
