import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { startFakeDiscord } from '../index.js';
import { ACCESS_TOKEN, TestClient, documented, quillvaneHandshake, rawHandshake, shapeMismatches, signedInClient } from './helpers.js';

describe('sign-in', () => {
  let fake;
  before(async () => {
    fake = await startFakeDiscord({ port: 0 });
  });
  after(() => fake.close());

  test('READY comes at once on connect, without a nonce, in the documented shape', async () => {
    const client = await TestClient.connect(fake);
    const ready = await client.next({ cmd: 'DISPATCH', evt: 'READY' });
    assert.equal('nonce' in ready, false);
    assert.deepEqual(shapeMismatches(ready, await documented('ready.dispatch')), []);
    assert.equal(ready.data.user.id, fake.world.user.id);
    await client.close();
  });

  test('until AUTHENTICATE succeeds every command but AUTHORIZE and AUTHENTICATE gets 4006', async () => {
    const client = await TestClient.connect(fake);
    for (const frame of [
      { cmd: 'GET_SELECTED_VOICE_CHANNEL' },
      { cmd: 'GET_CHANNEL', args: { channel_id: '1' } },
      { cmd: 'SUBSCRIBE', evt: 'VOICE_CHANNEL_SELECT' },
    ]) {
      const reply = await client.request(frame);
      assert.deepEqual({ cmd: reply.cmd, evt: reply.evt, code: reply.data.code }, { cmd: frame.cmd, evt: 'ERROR', code: 4006 });
    }
    const bad = await client.request({ cmd: 'AUTHENTICATE', args: { access_token: 'not-a-known-token' } });
    assert.deepEqual(bad.data, { code: 4009, message: 'Invalid access token' });
    assert.equal((await client.request({ cmd: 'GET_SELECTED_VOICE_CHANNEL' })).data.code, 4006);
    await client.close();
  });

  test('AUTHORIZE code, exchanged for a token, signs in with the documented AUTHENTICATE reply', async () => {
    const client = await TestClient.connect(fake);
    // Field order as Quillvane writes it: args before cmd, nonce last.
    client.sendRaw('{"args":{"client_id":"192741864418312192","scopes":["identify","rpc"]},"cmd":"AUTHORIZE","nonce":"n-1"}');
    const authorized = await client.next({ cmd: 'AUTHORIZE', nonce: 'n-1' });
    assert.deepEqual(shapeMismatches(authorized, await documented('authorize.response')), []);

    const token = fake.grants.exchangeCode(authorized.data.code);
    assert.equal(fake.grants.exchangeCode(authorized.data.code), null, 'a code is good for one exchange');
    const reply = await client.request({ cmd: 'AUTHENTICATE', args: { access_token: token } });
    assert.equal(reply.evt, undefined);
    assert.deepEqual(shapeMismatches(reply, await documented('authenticate.response')), []);
    assert.deepEqual(reply.data.scopes, ['identify', 'rpc']);
    assert.equal(reply.data.application.id, '192741864418312192');
    assert.match(reply.data.expires, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00$/);
    assert.deepEqual(reply.data.user, fake.world.user);
    assert.equal((await client.request({ cmd: 'GET_SELECTED_VOICE_CHANNEL' })).data, null);

    const [received] = fake.receivedFrames({ connection: fake.connections().at(-1).id }).filter((r) => r.frame.nonce === 'n-1');
    assert.equal(received.raw, '{"args":{"client_id":"192741864418312192","scopes":["identify","rpc"]},"cmd":"AUTHORIZE","nonce":"n-1"}');
    await client.close();
  });

  test('AUTHORIZE failures: no client id (documented 4007), bad scopes, a scripted error, and a held request', async () => {
    const client = await TestClient.connect(fake);
    const noClient = await client.request({ cmd: 'AUTHORIZE', args: { scopes: ['rpc'] } });
    assert.deepEqual(shapeMismatches(noClient, await documented('error.authorize_4007')), []);
    assert.deepEqual(noClient.data, { code: 4007, message: 'No client id provided' });

    const badScopes = await client.request({ cmd: 'AUTHORIZE', args: { client_id: '1', scopes: 'rpc' } });
    assert.deepEqual({ evt: badScopes.evt, code: badScopes.data.code }, { evt: 'ERROR', code: 5000 });

    fake.setAuthorize({ error: { code: 5000, message: 'OAuth2 Error: access_denied' } });
    const denied = await client.request({ cmd: 'AUTHORIZE', args: { client_id: '1', scopes: ['rpc'] } });
    assert.deepEqual({ evt: denied.evt, data: denied.data }, { evt: 'ERROR', data: { code: 5000, message: 'OAuth2 Error: access_denied' } });

    fake.setAuthorize({ code: 'fixed-code', hold: true });
    const pending = client.request({ cmd: 'AUTHORIZE', args: { client_id: '1', scopes: ['rpc'] } });
    await fake.waitForFrame({ cmd: 'AUTHORIZE', args: { client_id: '1' } }, { after: fake.lastSeq() });
    assert.equal(fake.releaseAuthorize(), 1);
    assert.deepEqual((await pending).data, { code: 'fixed-code' });
    fake.setAuthorize();
    await client.close();
  });

  test('a scripted AUTHENTICATE error replaces the token check', async () => {
    fake.acceptToken(ACCESS_TOKEN);
    fake.setAuthenticateError({ code: 4006, message: 'Not authenticated or invalid scope' });
    const client = await TestClient.connect(fake);
    const reply = await client.request({ cmd: 'AUTHENTICATE', args: { access_token: ACCESS_TOKEN } });
    assert.deepEqual(reply.data, { code: 4006, message: 'Not authenticated or invalid scope' });
    fake.setAuthenticateError(null);
    await client.close();
  });

  test('a text that is not a JSON object gets 4000 and is recorded as received', async () => {
    const client = await TestClient.connect(fake);
    const after = fake.lastSeq();
    client.sendRaw('not json');
    const reply = await client.next({ evt: 'ERROR' });
    assert.equal(reply.data.code, 4000);
    const [record] = fake.receivedFrames({ after });
    assert.deepEqual({ raw: record.raw, frame: record.frame }, { raw: 'not json', frame: null });
    await client.close();
  });
});

describe('handshake', () => {
  let fake;
  before(async () => {
    fake = await startFakeDiscord({ port: 0, clientId: '192741864418312192', rpcOrigins: ['https://api.quillvane.test'] });
  });
  after(() => fake.close());

  test('records the request line and the headers with their names, case and order as sent', async () => {
    const key = randomBytes(16).toString('base64');
    const head = quillvaneHandshake(fake.port, key);
    const { socket, response } = await rawHandshake(fake.port, head);
    socket.destroy();
    const accept = createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
    assert.match(response, /^HTTP\/1\.1 101 /);
    assert.ok(response.includes(`\r\nSec-WebSocket-Accept: ${accept}`), response);

    const { handshake } = await fake.waitForConnection({ state: 'closed' });
    assert.equal(handshake.requestLine, head[0]);
    assert.deepEqual(handshake.headers, head.slice(1).map((line) => line.split(': ')));
    assert.deepEqual(handshake.query, { v: '1', client_id: '192741864418312192' });
  });

  const refusals = [
    { name: 'another protocol version', query: 'v=2&client_id=192741864418312192', code: 4004 },
    { name: 'an encoding other than JSON', query: 'v=1&client_id=192741864418312192&encoding=etf', code: 4005 },
    { name: 'no client id', query: 'v=1', code: 4000 },
    { name: 'another client id', query: 'v=1&client_id=1', code: 4000 },
    { name: 'an origin not registered', query: 'v=1&client_id=192741864418312192', origin: 'https://elsewhere.test', code: 4001 },
  ];
  for (const { name, query, origin, code } of refusals) {
    test(`${name} is closed with ${code} and gets no READY`, async () => {
      const client = await TestClient.connect(fake, { query, origin });
      const closed = await client.closed;
      assert.equal(closed.code, code);
      assert.deepEqual(client.received, []);
    });
  }

  test('a scripted HTTP status refuses the upgrade', async () => {
    fake.setHandshakeRejection(403);
    const before = fake.connections().length;
    await assert.rejects(TestClient.connect(fake), /Unexpected server response: 403/);
    fake.setHandshakeRejection(null);
    const [record] = fake.connections().slice(before);
    assert.deepEqual({ state: record.state, status: record.rejectedWithStatus }, { state: 'rejected', status: 403 });
    const client = await signedInClient(fake);
    await client.close();
  });
});
