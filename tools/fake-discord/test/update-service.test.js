import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { get } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startUpdateService } from '../index.js';

/** One HTTPS GET; resolves with { status, type, body (Buffer) }. */
function fetchFrom(service, requestPath, ca) {
  return new Promise((resolve, reject) => {
    get({ host: '127.0.0.1', port: service.port, path: requestPath, ca, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

describe('update service', () => {
  let service;
  let certDir;
  let ca;
  before(async () => {
    certDir = await mkdtemp(path.join(tmpdir(), 'fake-update-test-'));
    service = await startUpdateService({ port: 0, certDir });
    ca = await readFile(service.certificates.caCert);
  });
  after(async () => {
    await service.close();
    await rm(certDir, { recursive: true, force: true });
  });

  test('answers checks with no update until a manifest is set, then with it', async () => {
    assert.equal((await fetchFrom(service, '/linux/x86_64/0.6.2', ca)).status, 204);
    const manifest = { version: '0.7.0', url: service.fileUrl('app'), signature: 'c2ln' };
    service.setManifest({ body: manifest });
    const answer = await fetchFrom(service, '/linux/x86_64/0.6.2', ca);
    assert.deepEqual([answer.status, answer.type, JSON.parse(answer.body)], [200, 'application/json', manifest]);
    service.setManifest({ status: 500, body: 'down' });
    assert.equal((await fetchFrom(service, '/linux/x86_64/0.6.2', ca)).status, 500);
    const seen = await service.waitForRequest({ path: '/linux/x86_64/0.6.2', status: 500 });
    assert.equal(seen.method, 'GET');
  });

  test('serves files byte for byte, and 404 for unknown ones', async () => {
    const bytes = Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0x00, 0xff]);
    service.setFile('quillvane', bytes);
    const served = await fetchFrom(service, '/files/quillvane', ca);
    assert.deepEqual([served.status, served.body], [200, bytes]);
    assert.equal((await fetchFrom(service, '/files/other', ca)).status, 404);
    assert.throws(() => service.setFile('../x', bytes), TypeError);
  });
});
