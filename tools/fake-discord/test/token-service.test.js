import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { makeTestCertificates, startFakeDiscord, startTokenService } from '../index.js';
import { TestClient } from './helpers.js';

/** One HTTPS request to the service; resolves with { status, body } or rejects with the client's error. */
function post(service, { method = 'POST', path: requestPath = '/token', headers = {}, body = '', ca, servername } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: '127.0.0.1', port: service.port, method, path: requestPath, headers, ca, servername, agent: false },
      (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

describe('token-exchange service', () => {
  let fake;
  let service;
  let certDir;
  let ca;
  before(async () => {
    certDir = await mkdtemp(path.join(tmpdir(), 'fake-discord-test-'));
    fake = await startFakeDiscord({ port: 0 });
    service = await startTokenService({ port: 0, grants: fake.grants, certDir });
    ca = await readFile(service.certificates.caCert);
  });
  after(async () => {
    await service.close();
    await fake.close();
    await rm(certDir, { recursive: true, force: true });
  });

  test('exchanges a code from AUTHORIZE for a token that AUTHENTICATE accepts, and records the request exactly', async () => {
    const client = await TestClient.connect(fake);
    const { data } = await client.request({ cmd: 'AUTHORIZE', args: { client_id: '192741864418312192', scopes: ['identify', 'rpc'] } });
    const body = JSON.stringify({ code: data.code });
    const headers = { 'content-type': 'text/plain;charset=UTF-8', accept: '*/*', 'User-Agent': 'quillvane-test/1.0' };
    const after = service.lastSeq();

    const reply = await post(service, { headers, body, ca });
    assert.equal(reply.status, 200);
    const { access_token: token } = JSON.parse(reply.body);
    const authenticated = await client.request({ cmd: 'AUTHENTICATE', args: { access_token: token } });
    assert.equal(authenticated.evt, undefined);
    assert.deepEqual(authenticated.data.scopes, ['identify', 'rpc']);

    const [record] = service.requests({ after });
    assert.deepEqual(
      { method: record.method, path: record.path, bodyText: record.bodyText, body: record.body },
      { method: 'POST', path: '/token', bodyText: body, body: Buffer.from(body).toString('base64') },
    );
    assert.deepEqual(record.headers, [
      ['content-type', 'text/plain;charset=UTF-8'],
      ['accept', '*/*'],
      ['User-Agent', 'quillvane-test/1.0'],
      ['Host', `127.0.0.1:${service.port}`],
      ['Connection', 'close'],
      ['Content-Length', String(body.length)],
    ]);
    assert.deepEqual(record.response, { status: 200, body: reply.body });
    await client.close();
  });

  test('its certificate is trusted through the test CA, for 127.0.0.1 and for localhost', async () => {
    for (const servername of [undefined, 'localhost']) {
      assert.equal((await post(service, { body: '{"code":"unknown"}', ca, servername })).status, 400);
    }
    await assert.rejects(post(service, { body: '{"code":"unknown"}' }), { code: 'UNABLE_TO_VERIFY_LEAF_SIGNATURE' });
    await assert.rejects(post(service, { body: '{}', ca, servername: 'example.com' }), { code: 'ERR_TLS_CERT_ALTNAME_INVALID' });
  });

  test('refuses what is not a known code, and answers with the scripted failure while one is set', async () => {
    fake.setAuthorize({ code: 'fixed-code' });
    fake.grants.issueCode(['rpc']);
    const cases = [
      [{ body: '{"code":"never-issued"}' }, 400, 'invalid_grant'],
      [{ body: 'code=fixed-code' }, 400, 'invalid_request'],
      [{ body: '{"code":42}' }, 400, 'invalid_request'],
      [{ method: 'GET', body: '' }, 405, 'method not allowed'],
      [{ path: '/oauth2/token', body: '{"code":"fixed-code"}' }, 404, 'not found'],
    ];
    for (const [options, status, error] of cases) {
      const reply = await post(service, { ...options, ca });
      assert.deepEqual([reply.status, JSON.parse(reply.body).error], [status, error], JSON.stringify(options));
    }

    service.setFailure({ status: 500, body: { access_token: 'from-a-failed-reply' } });
    const failed = await post(service, { body: '{"code":"fixed-code"}', ca });
    assert.deepEqual(failed, { status: 500, body: '{"access_token":"from-a-failed-reply"}' });
    service.setFailure(null);
    assert.equal((await post(service, { body: '{"code":"fixed-code"}', ca })).status, 200, 'the failure left the code unused');
    fake.setAuthorize();
  });
});

describe('test certificates', () => {
  test('a valid CA is kept across calls; a CA made anew gets a new server certificate', async () => {
    const dir = await mkdtemp(path.join(tmpdir(), 'fake-discord-certs-'));
    try {
      const files = await makeTestCertificates(dir);
      const first = await Promise.all([files.caCert, files.serverCert].map((f) => readFile(f, 'utf8')));
      await makeTestCertificates(dir);
      assert.deepEqual(await Promise.all([files.caCert, files.serverCert].map((f) => readFile(f, 'utf8'))), first);

      await rm(files.caKey);
      await makeTestCertificates(dir);
      const [caCert, serverCert] = await Promise.all([files.caCert, files.serverCert].map((f) => readFile(f, 'utf8')));
      assert.notEqual(caCert, first[0]);
      assert.notEqual(serverCert, first[1]);
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});
