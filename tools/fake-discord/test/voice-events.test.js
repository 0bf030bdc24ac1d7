import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { CHANNEL_EVENTS, startFakeDiscord } from '../index.js';
import { GENERAL, LOBBY, documented, shapeMismatches, signedInClient } from './helpers.js';

const OTHER = GENERAL.members[0].user.id;

async function subscribeChannel(client, channelId) {
  for (const evt of CHANNEL_EVENTS) await client.request({ cmd: 'SUBSCRIBE', args: { channel_id: channelId }, evt });
}

/** The evt of every dispatch the client got after the first `skip` frames. */
function dispatchedEvents(client, skip) {
  return client.received.slice(skip).filter((f) => f.cmd === 'DISPATCH').map((f) => f.evt);
}

describe('voice channels and their events', () => {
  let fake;
  beforeEach(async () => {
    fake = await startFakeDiscord({ port: 0 });
    fake.setChannel(GENERAL);
    fake.setChannel(LOBBY);
  });
  afterEach(() => fake.close());

  test('GET_SELECTED_VOICE_CHANNEL and GET_CHANNEL give the scripted channel with its voice states', async () => {
    const client = await signedInClient(fake);
    assert.equal((await client.request({ cmd: 'GET_SELECTED_VOICE_CHANNEL' })).data, null);

    fake.setUserChannel(GENERAL.id, { member: { voice_state: { self_mute: true } } });
    const selected = await client.request({ cmd: 'GET_SELECTED_VOICE_CHANNEL' });
    const channel = await client.request({ cmd: 'GET_CHANNEL', args: { channel_id: GENERAL.id } });
    assert.deepEqual(shapeMismatches(channel, await documented('get_channel.response')), []);
    assert.deepEqual(selected.data, channel.data);
    assert.deepEqual(
      channel.data.voice_states.map((s) => [s.user.id, s.nick, s.volume, s.voice_state.self_mute]),
      [[OTHER, 'test user 2', 110, false], [fake.world.user.id, 'Mason', 100, true]],
    );
    assert.deepEqual(channel.data.voice_states[0].pan, { left: 1, right: 1 });

    const unknown = await client.request({ cmd: 'GET_CHANNEL', args: { channel_id: '42' } });
    assert.deepEqual({ evt: unknown.evt, code: unknown.data.code }, { evt: 'ERROR', code: 4005 });
    await client.close();
  });

  test('dispatches reach only connections subscribed to that event of that channel', async () => {
    const subscribed = await signedInClient(fake);
    const elsewhere = await signedInClient(fake);
    const ack = await subscribed.request({ cmd: 'SUBSCRIBE', args: { channel_id: GENERAL.id }, evt: 'VOICE_STATE_CREATE' });
    assert.deepEqual(shapeMismatches(ack, await documented('subscribe.response')), []);
    assert.deepEqual(ack.data, { evt: 'VOICE_STATE_CREATE' });
    await elsewhere.request({ cmd: 'SUBSCRIBE', args: { channel_id: LOBBY.id }, evt: 'VOICE_STATE_CREATE' });

    const member = { user: { id: '400', username: 'carol', global_name: 'Carol' } };
    const [delivery] = fake.addMember(GENERAL.id, member);
    const [subscribedId, elsewhereId] = fake.connections().map((c) => c.id);
    assert.deepEqual(delivery.connections, [subscribedId]);
    const created = await subscribed.next({ evt: 'VOICE_STATE_CREATE' });
    assert.equal('nonce' in created, false);
    assert.deepEqual(shapeMismatches(created, await documented('voice_state_create.dispatch')), []);
    assert.equal(created.data.nick, 'Carol');
    assert.equal(dispatchedEvents(elsewhere, 0).includes('VOICE_STATE_CREATE'), false);
    assert.deepEqual(fake.subscriptions(elsewhereId), [{ evt: 'VOICE_STATE_CREATE', args: { channel_id: LOBBY.id } }]);
  });

  test('a repeated SUBSCRIBE is one live subscription, and UNSUBSCRIBE ends it', async () => {
    const client = await signedInClient(fake);
    const id = fake.connections()[0].id;
    await subscribeChannel(client, GENERAL.id);
    await subscribeChannel(client, GENERAL.id);
    assert.deepEqual(
      fake.subscriptions(id),
      CHANNEL_EVENTS.map((evt) => ({ evt, args: { channel_id: GENERAL.id } })),
    );
    const ack = await client.request({ cmd: 'UNSUBSCRIBE', args: { channel_id: GENERAL.id }, evt: 'SPEAKING_START' });
    assert.deepEqual(shapeMismatches(ack, await documented('unsubscribe.response')), []);
    assert.equal(fake.subscriptions(id).some((s) => s.evt === 'SPEAKING_START'), false);

    const [start] = fake.setSpeaking(OTHER, true);
    const [stop] = fake.setSpeaking(OTHER, false);
    assert.deepEqual([start.connections, stop.connections], [[], [id]]);
    const stopped = await client.next({ evt: 'SPEAKING_STOP' });
    assert.deepEqual(shapeMismatches(stopped, await documented('speaking_stop.dispatch')), []);
    assert.deepEqual(stopped.data, { user_id: OTHER });
  });

  test('SUBSCRIBE to an unknown event gets 4004; to a channel event of an unknown channel, 4005', async () => {
    const client = await signedInClient(fake);
    const cases = [
      [{ cmd: 'SUBSCRIBE', evt: 'NOT_AN_EVENT' }, 4004],
      [{ cmd: 'SUBSCRIBE', evt: 'VOICE_STATE_CREATE' }, 4005],
      [{ cmd: 'SUBSCRIBE', args: { channel_id: '42' }, evt: 'SPEAKING_START' }, 4005],
    ];
    for (const [frame, code] of cases) {
      const reply = await client.request(frame);
      assert.deepEqual({ evt: reply.evt, code: reply.data.code }, { evt: 'ERROR', code }, JSON.stringify(frame));
    }
    assert.deepEqual(fake.subscriptions(fake.connections()[0].id), []);
  });

  test('member updates carry the whole merged voice state; a leaving member its last one', async () => {
    const client = await signedInClient(fake);
    await subscribeChannel(client, GENERAL.id);
    fake.updateMember(OTHER, { voice_state: { self_deaf: true }, volume: 50 });
    const updated = await client.next({ evt: 'VOICE_STATE_UPDATE' });
    assert.deepEqual(updated.data.voice_state, { mute: false, deaf: false, self_mute: false, self_deaf: true, suppress: false });
    assert.deepEqual([updated.data.volume, updated.data.nick, updated.data.user.username], [50, 'test user 2', 'test 2']);

    fake.removeMember(OTHER);
    const deleted = await client.next({ evt: 'VOICE_STATE_DELETE' });
    assert.deepEqual(deleted.data, updated.data);
    assert.deepEqual(fake.world.channelObject(GENERAL.id).voice_states, []);
    assert.throws(() => fake.setSpeaking(OTHER, true), /is in no voice channel/);
  });

  const moves = [
    { order: 'delete-first', expected: ['VOICE_STATE_DELETE', 'VOICE_CHANNEL_SELECT'] },
    { order: 'select-first', expected: ['VOICE_CHANNEL_SELECT', 'VOICE_STATE_DELETE'] },
  ];
  for (const { order, expected } of moves) {
    test(`moving and leaving with ${order} dispatch the own VOICE_STATE_DELETE and VOICE_CHANNEL_SELECT in that order`, async () => {
      fake.setUserChannel(GENERAL.id);
      const client = await signedInClient(fake);
      await client.request({ cmd: 'SUBSCRIBE', evt: 'VOICE_CHANNEL_SELECT' });
      await subscribeChannel(client, GENERAL.id);
      await subscribeChannel(client, LOBBY.id);

      let seen = client.received.length;
      fake.setUserChannel(LOBBY.id, { order });
      const select = await client.next({ evt: 'VOICE_CHANNEL_SELECT' });
      assert.deepEqual(select.data, { channel_id: LOBBY.id, guild_id: LOBBY.guild_id });
      await client.next({ evt: 'VOICE_STATE_CREATE' });
      assert.deepEqual(dispatchedEvents(client, seen), [...expected, 'VOICE_STATE_CREATE']);
      const own = client.received.slice(seen).find((f) => f.evt === 'VOICE_STATE_DELETE');
      assert.equal(own.data.user.id, fake.world.user.id);
      assert.deepEqual(fake.world.channelObject(GENERAL.id).voice_states.map((s) => s.user.id), [OTHER]);

      seen = client.received.length;
      fake.setUserChannel(null, { order });
      const left = await client.next({ evt: 'VOICE_CHANNEL_SELECT', data: { channel_id: null } });
      assert.deepEqual(left.data, { channel_id: null, guild_id: null });
      await client.next({ evt: 'VOICE_STATE_DELETE' });
      assert.deepEqual(dispatchedEvents(client, seen), expected);
      assert.equal((await client.request({ cmd: 'GET_SELECTED_VOICE_CHANNEL' })).data, null);
    });
  }

  test('VOICE_CHANNEL_SELECT has the documented shape', async () => {
    const client = await signedInClient(fake);
    await client.request({ cmd: 'SUBSCRIBE', evt: 'VOICE_CHANNEL_SELECT' });
    fake.setUserChannel(GENERAL.id);
    const select = await client.next({ evt: 'VOICE_CHANNEL_SELECT' });
    assert.deepEqual(shapeMismatches(select, await documented('voice_channel_select.dispatch')), []);
  });
});
