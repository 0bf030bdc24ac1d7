import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { closeServer, listen } from './loopback.js';
import { makeTestCertificates } from './test-certificates.js';

/**
 * Makes the test CA and server certificate in `certDir` (or kept there, see
 * makeTestCertificates), builds a service with them through `create` and
 * starts it listening. Without `certDir` a temporary directory named from
 * `tempPrefix` is used, and the service removes it on close().
 */
export async function startHttpsService(create, { port, host, certDir, tempPrefix }) {
  const ownDir = certDir === null ? await mkdtemp(path.join(tmpdir(), tempPrefix)) : null;
  try {
    const certificates = await makeTestCertificates(certDir ?? ownDir);
    const service = create({
      certificates,
      cert: await readFile(certificates.serverCert),
      key: await readFile(certificates.serverKey),
      ownDir,
    });
    await service.listen(port, host);
    return service;
  } catch (error) {
    if (ownDir !== null) await rm(ownDir, { recursive: true, force: true });
    throw error;
  }
}

/** What the fake HTTPS services share: a server on the test certificate, its origin, and closing it. */
export class HttpsService {
  #server;
  #ownDir;

  constructor({ certificates, cert, key, ownDir }, onRequest) {
    /** Paths of ca.crt, ca.key, server.crt, server.key. */
    this.certificates = certificates;
    this.#ownDir = ownDir;
    this.#server = createServer({ cert, key }, onRequest);
  }

  async listen(port, host) {
    this.port = await listen(this.#server, port, host);
    this.host = host;
  }

  /** https://host:port, the origin to build into the app. */
  get origin() {
    return `https://${this.host.includes(':') ? `[${this.host}]` : this.host}:${this.port}`;
  }

  /** Stops the server and removes a temporary certificate directory. */
  async close() {
    await closeServer(this.#server);
    if (this.#ownDir !== null) await rm(this.#ownDir, { recursive: true, force: true });
  }
}
