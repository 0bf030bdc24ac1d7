import { Grants } from './grants.js';
import { HttpsService, startHttpsService } from './https-service.js';
import { matches } from './match.js';
import { headerPairs } from './raw-headers.js';
import { Waiters } from './waiters.js';

const MAX_BODY_BYTES = 1024 * 1024;

/**
 * Starts the fake token-exchange service over HTTPS. `grants` is the fake
 * Discord's (fake.grants), so codes it handed out can be exchanged; `certDir`
 * is where the test CA and server certificate are made (or kept, see
 * makeTestCertificates); without it a temporary directory is used and removed
 * on close().
 */
export async function startTokenService({ port = 0, host = '127.0.0.1', grants = new Grants(), certDir = null } = {}) {
  return startHttpsService((options) => new TokenService({ grants, ...options }), { port, host, certDir, tempPrefix: 'fake-discord-tls-' });
}

export class TokenService extends HttpsService {
  #requests = [];
  #nextSeq = 1;
  #failure = null;
  #waiters = new Waiters();

  constructor({ grants, ...options }) {
    super(options, (req, res) => this.#onRequest(req, res));
    this.grants = grants;
  }

  /**
   * Answers every POST /token with this status and body instead of exchanging
   * the code; a body that is not a text is sent as JSON. null: exchange again.
   */
  setFailure(failure) {
    if (failure === null || failure === undefined) {
      this.#failure = null;
      return;
    }
    const { status, body = '', contentType = 'application/json' } = failure;
    if (!Number.isInteger(status) || status < 200 || status > 599) throw new TypeError('status must be an HTTP status code');
    if (typeof contentType !== 'string') throw new TypeError('contentType must be a text');
    this.#failure = { status, body: typeof body === 'string' ? body : JSON.stringify(body), contentType };
  }

  /**
   * Requests received, oldest first: { seq, at, method, path, httpVersion,
   * headers: [[name, value]...] as received, body (base64 of the bytes),
   * bodyText (the bytes as UTF-8), response: {status, body} }.
   */
  requests({ after = 0 } = {}) {
    return this.#requests.filter((r) => r.seq > after);
  }

  lastSeq() {
    return this.#nextSeq - 1;
  }

  clearRecords() {
    this.#requests.length = 0;
  }

  /** Resolves with the first request after `after` that matches (a partial object or a predicate), once answered. */
  waitForRequest(match = {}, { after = 0, timeout } = {}) {
    return this.#waiters.wait(
      () => this.requests({ after }).find((r) => r.response !== null && matches(r, match)),
      { timeout, what: `a token request matching ${typeof match === 'function' ? 'a predicate' : JSON.stringify(match)}` },
    );
  }

  async close() {
    this.#waiters.cancelAll('the token service was closed');
    await super.close();
  }

  async #onRequest(req, res) {
    const record = {
      seq: this.#nextSeq++,
      at: Date.now(),
      method: req.method,
      path: req.url,
      httpVersion: req.httpVersion,
      headers: headerPairs(req.rawHeaders),
      body: null,
      bodyText: null,
      response: null,
    };
    this.#requests.push(record);
    let reply;
    try {
      const body = await readBody(req);
      record.body = body.toString('base64');
      record.bodyText = body.toString('utf8');
      reply = this.#answer(req, body);
    } catch (error) {
      reply = json(error instanceof BodyTooLarge ? 413 : 400, { error: error.message });
    }
    record.response = { status: reply.status, body: reply.body };
    res.writeHead(reply.status, { 'content-type': reply.contentType, ...reply.headers }).end(reply.body);
    this.#waiters.notify();
  }

  #answer(req, body) {
    const { pathname } = new URL(req.url, 'https://127.0.0.1');
    if (pathname !== '/token') return json(404, { error: 'not found' });
    if (req.method !== 'POST') return { ...json(405, { error: 'method not allowed' }), headers: { allow: 'POST' } };
    if (this.#failure !== null) return { ...this.#failure, headers: {} };

    let code;
    try {
      ({ code } = JSON.parse(body.toString('utf8')));
    } catch {
      return json(400, { error: 'invalid_request', error_description: 'the body is not JSON' });
    }
    if (typeof code !== 'string' || code === '') {
      return json(400, { error: 'invalid_request', error_description: 'the body has no "code" text' });
    }
    const accessToken = this.grants.exchangeCode(code);
    if (accessToken === null) return json(400, { error: 'invalid_grant', error_description: 'Invalid "code" in request.' });
    return json(200, { access_token: accessToken });
  }
}

class BodyTooLarge extends Error {
  constructor() {
    super(`request body larger than ${MAX_BODY_BYTES} bytes`);
  }
}

/** Reads the whole body; a body over the limit is read to its end (so a reply can follow) and refused. */
function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= MAX_BODY_BYTES) chunks.push(chunk);
    });
    req.on('end', () => (size > MAX_BODY_BYTES ? reject(new BodyTooLarge()) : resolve(Buffer.concat(chunks))));
    req.on('error', reject);
  });
}

function json(status, value) {
  return { status, body: JSON.stringify(value), contentType: 'application/json', headers: {} };
}

