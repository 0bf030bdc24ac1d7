import { HttpsService, startHttpsService } from './https-service.js';
import { matches } from './match.js';
import { headerPairs } from './raw-headers.js';
import { Waiters } from './waiters.js';

/**
 * Starts a fake update service over HTTPS: it answers the update check
 * (GET /<target>/<arch>/<current version>) with the manifest the test set, and
 * serves release files under /files/<name>. `certDir` as for the token service.
 */
export async function startUpdateService({ port = 0, host = '127.0.0.1', certDir = null } = {}) {
  return startHttpsService((options) => new UpdateService(options), { port, host, certDir, tempPrefix: 'fake-update-tls-' });
}

export class UpdateService extends HttpsService {
  #requests = [];
  #nextSeq = 1;
  #manifest = { status: 204, body: '' };
  #files = new Map();
  #waiters = new Waiters();

  constructor(options) {
    super(options, (req, res) => this.#onRequest(req, res));
  }

  /**
   * What every update check gets: a status (204 by default: no update) and a
   * body; a body that is not a text is sent as JSON.
   */
  setManifest({ status = 200, body = '' }) {
    if (!Number.isInteger(status) || status < 200 || status > 599) throw new TypeError('status must be an HTTP status code');
    this.#manifest = { status, body: typeof body === 'string' ? body : JSON.stringify(body) };
  }

  /** Serves `bytes` (a Buffer) at fileUrl(name). */
  setFile(name, bytes) {
    if (!/^[A-Za-z0-9._-]+$/.test(name)) throw new TypeError('a file name is letters, digits, ".", "_" and "-"');
    this.#files.set(name, Buffer.from(bytes));
  }

  fileUrl(name) {
    return `${this.origin}/files/${name}`;
  }

  /** Requests received, oldest first: { seq, at, method, path, headers: [[name, value]...], status }. */
  requests({ after = 0 } = {}) {
    return this.#requests.filter((r) => r.seq > after);
  }

  /** Resolves with the first answered request after `after` that matches (a partial object or a predicate). */
  waitForRequest(match = {}, { after = 0, timeout } = {}) {
    return this.#waiters.wait(
      () => this.requests({ after }).find((r) => r.status !== null && matches(r, match)),
      { timeout, what: `an update request matching ${typeof match === 'function' ? 'a predicate' : JSON.stringify(match)}` },
    );
  }

  async close() {
    this.#waiters.cancelAll('the update service was closed');
    await super.close();
  }

  #onRequest(req, res) {
    const record = {
      seq: this.#nextSeq++,
      at: Date.now(),
      method: req.method,
      path: req.url,
      headers: headerPairs(req.rawHeaders),
      status: null,
    };
    this.#requests.push(record);
    req.resume();
    const { status, headers, body } = this.#answer(req);
    record.status = status;
    res.writeHead(status, headers).end(body);
    this.#waiters.notify();
  }

  #answer(req) {
    if (req.method !== 'GET') return { status: 405, headers: { allow: 'GET' }, body: '' };
    const { pathname } = new URL(req.url, 'https://127.0.0.1');
    if (pathname.startsWith('/files/')) {
      const file = this.#files.get(pathname.slice('/files/'.length));
      if (file === undefined) return { status: 404, headers: {}, body: '' };
      return { status: 200, headers: { 'content-type': 'application/octet-stream' }, body: file };
    }
    if (pathname.split('/').length !== 4) return { status: 404, headers: {}, body: '' };
    const { status, body } = this.#manifest;
    return { status, headers: status === 204 ? {} : { 'content-type': 'application/json' }, body: status === 204 ? '' : body };
  }
}
