import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { GENERAL, TestClient } from './helpers.js';

const CLI = fileURLToPath(new URL('../cli.js', import.meta.url));

function run(args) {
  const child = spawn(process.execPath, [CLI, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = once(child, 'exit').then(([code]) => ({ code, stderr }));
  return { child, exited };
}

describe('command line and control endpoint', () => {
  let child;
  let exited;
  let started;
  let certDir;
  const control = async (method, route, body) => {
    const res = await fetch(`${started.control}${route}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: res.status, ...(await res.json()) };
  };

  before(async () => {
    certDir = await mkdtemp(path.join(tmpdir(), 'fake-discord-cli-'));
    ({ child, exited } = run(['--port', '0', '--control-port', '0', '--token-port', '0', '--cert-dir', certDir]));
    const [line] = await once(createInterface({ input: child.stdout }), 'line');
    started = JSON.parse(line);
  });
  after(async () => {
    child.kill('SIGTERM');
    assert.deepEqual(await exited, { code: 0, stderr: '' });
    await rm(certDir, { recursive: true, force: true });
  });

  test('drives a session: script a channel, sign in, wait for frames, dispatch, close with a code', async () => {
    assert.deepEqual((await control('POST', '/channels', { channel: GENERAL })).result, null);
    await control('POST', '/tokens/accept', { token: 'cli-token' });
    const client = await TestClient.connect({ url: started.rpc });
    client.sendRaw('{"cmd":"AUTHENTICATE","args":{"access_token":"cli-token"},"nonce":"n-1"}');
    const waited = await control('POST', '/wait/frame', { match: { cmd: 'AUTHENTICATE' }, timeout: 2000 });
    assert.equal(waited.result[0].raw, '{"cmd":"AUTHENTICATE","args":{"access_token":"cli-token"},"nonce":"n-1"}');
    await client.next({ cmd: 'AUTHENTICATE' });

    await client.request({ cmd: 'SUBSCRIBE', args: { channel_id: GENERAL.id }, evt: 'SPEAKING_START' });
    const speaking = await control('POST', '/speaking', { userId: GENERAL.members[0].user.id, speaking: true });
    const [{ id }] = (await control('GET', '/connections')).result;
    assert.deepEqual(speaking.result, [{ evt: 'SPEAKING_START', channelId: GENERAL.id, connections: [id] }]);
    await client.next({ evt: 'SPEAKING_START' });

    const handshake = (await control('GET', '/connections')).result[0].handshake;
    assert.equal(handshake.requestLine, 'GET /?v=1&client_id=192741864418312192 HTTP/1.1');
    assert.deepEqual((await control('POST', '/close', { connection: id, code: 4003, reason: 'Token revoked' })).result, [id]);
    assert.deepEqual(await client.closed, { code: 4003, reason: 'Token revoked' });
  });

  test('answers bad requests with 400, unknown routes with 404 and timed-out waits with 408', async () => {
    const cases = [
      ['POST', '/members/add', { channelId: GENERAL.id }, 400, /member must be an object/],
      ['POST', '/user-channel', { channelId: 'no-such-channel' }, 400, /no channel no-such-channel/],
      ['GET', '/frames?after=x', undefined, 400, /not an integer/],
      ['POST', '/no-such-route', {}, 404, /no route/],
      ['POST', '/wait/connection', { after: 1000, timeout: 50 }, 408, /timed out/],
    ];
    for (const [method, route, body, status, error] of cases) {
      const reply = await control(method, route, body);
      assert.equal(reply.status, status, route);
      assert.match(reply.error, error);
    }
    const res = await fetch(`${started.control}/user`, { method: 'POST', body: '{not json' });
    assert.equal(res.status, 400);
  });

  test('reports the token service with its test CA and sets its failure', async () => {
    const { result } = await control('GET', '/token-service');
    assert.equal(result.origin, started.tokenService.origin);
    assert.equal(result.certificates.caCert, path.join(certDir, 'ca.crt'));
    assert.equal((await control('POST', '/token-service/failure', { failure: { status: 503, body: '' } })).status, 200);
    assert.equal((await control('POST', '/token-service/failure', { failure: { status: 'x' } })).status, 400);
  });
});

describe('command line refusals', () => {
  const cases = [
    [['--port', 'abc'], 2, /--port must be a port number/],
    [['--no-such-flag'], 2, /Unknown option/],
    [['--port', '0', '--control-port', '0', '--host', '0.0.0.0'], 1, /host must be a loopback address/],
  ];
  for (const [args, code, message] of cases) {
    test(`${args.join(' ')} exits with ${code}`, async () => {
      const result = await run(args).exited;
      assert.equal(result.code, code);
      assert.match(result.stderr, message);
    });
  }
});
