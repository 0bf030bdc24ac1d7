// A Discord RPC client library written against the real service talks to the
// fake, so the fake follows Discord's protocol and not only Quillvane's client.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import DiscordRPC from 'discord-rpc';
import { startFakeDiscord } from '../index.js';
import { ACCESS_TOKEN, GENERAL } from './helpers.js';

const CLIENT_ID = '192741864418312192';
const ORIGIN = 'https://api.quillvane.test';
// The library tries ports 6463 + n. 6463 belongs to the end-to-end tests and
// 6470 is the command line's default control port, so neither is used here.
const LIBRARY_PORTS = [6464, 6465, 6466, 6467, 6468, 6469, 6471, 6472];

async function startOnLibraryPort() {
  for (const port of LIBRARY_PORTS) {
    try {
      return await startFakeDiscord({ port, clientId: CLIENT_ID, rpcOrigins: [ORIGIN] });
    } catch (error) {
      if (error.code !== 'EADDRINUSE') throw error;
    }
  }
  throw new Error(`ports ${LIBRARY_PORTS.join(', ')} are all in use`);
}

function libraryClient(fake) {
  const client = new DiscordRPC.Client({ transport: 'websocket', origin: ORIGIN });
  // Its WebSocket transport connects to 6463 + (tries % 10) and counts up on failure: start at the fake's port.
  client.transport.tries = fake.port - 6463;
  return client;
}

describe('discord-rpc (WebSocket transport) against the fake', () => {
  let fake;
  before(async () => {
    fake = await startOnLibraryPort();
    fake.acceptToken(ACCESS_TOKEN, ['rpc', 'identify']);
    fake.setChannel(GENERAL);
  });
  after(() => fake.close());

  test('logs in with an access token, subscribes to a voice event and receives its dispatch', async () => {
    const client = libraryClient(fake);
    await client.login({ clientId: CLIENT_ID, accessToken: ACCESS_TOKEN, scopes: ['rpc', 'identify'] });
    assert.equal(client.user.id, fake.world.user.id);
    assert.equal(client.application.id, CLIENT_ID);

    const channel = await client.getChannel(GENERAL.id);
    assert.deepEqual(channel.voice_states.map((s) => s.nick), ['test user 2']);

    const created = new Promise((resolve) => client.once('VOICE_STATE_CREATE', resolve));
    await client.subscribe('VOICE_STATE_CREATE', { channel_id: GENERAL.id });
    fake.addMember(GENERAL.id, { user: { id: '400', username: 'carol' }, nick: 'Carol' });
    const data = await created;
    assert.deepEqual([data.user.id, data.nick, data.voice_state.self_mute], ['400', 'Carol', false]);

    const [connection] = fake.connections();
    assert.equal(connection.handshake.origin, ORIGIN);
    assert.deepEqual(connection.subscriptions, [{ evt: 'VOICE_STATE_CREATE', args: { channel_id: GENERAL.id } }]);
    await client.destroy();
  });

  test('a token the service does not know fails the login with 4009', async () => {
    const client = libraryClient(fake);
    await assert.rejects(client.login({ clientId: CLIENT_ID, accessToken: 'unknown-token', scopes: ['rpc'] }), { code: 4009 });
    await client.destroy();
  });
});
