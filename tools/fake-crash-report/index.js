// A stand-in for the crash-report service on loopback: it accepts envelopes at
// the project's envelope endpoint, answers as the service does (with the CORS
// headers a page needs to read the answer), and records every request.
import { createServer } from 'node:http';
import { parseEnvelope } from './envelope.js';

export { parseEnvelope } from './envelope.js';

const LOOPBACK_HOSTS = ['127.0.0.1', '::1', 'localhost'];
const ENVELOPE_PATH = /^\/api\/(\d+)\/envelope\/?$/;
const CORS_HEADERS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'POST, OPTIONS',
  'access-control-allow-headers': '*',
  'access-control-expose-headers': 'x-sentry-rate-limits, retry-after',
};

export class WaitTimeout extends Error {}

/**
 * Starts the fake. `port` 0 picks a free port. `key` and `project` make up
 * the project address (`dsn`) a build points at it.
 */
export async function startFakeCrashReport({ port = 0, host = '127.0.0.1', key = '0123456789abcdef0123456789abcdef', project = 1 } = {}) {
  if (!LOOPBACK_HOSTS.includes(host)) throw new Error(`host must be a loopback address, got ${JSON.stringify(host)}`);
  const requests = [];
  const waiters = new Set();

  const record = (entry) => {
    requests.push(entry);
    for (const waiter of waiters) waiter();
  };

  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const url = new URL(request.url ?? '/', 'http://fake');
      const body = Buffer.concat(chunks);
      const entry = {
        seq: requests.length + 1,
        at: Date.now(),
        method: request.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        headers: request.headers,
        body,
        envelope: null,
        error: null,
      };
      const match = ENVELOPE_PATH.exec(url.pathname);
      if (request.method === 'OPTIONS') {
        response.writeHead(204, CORS_HEADERS).end();
      } else if (request.method !== 'POST' || match === null || Number(match[1]) !== project) {
        response.writeHead(404, CORS_HEADERS).end();
      } else {
        try {
          entry.envelope = parseEnvelope(body);
          response.writeHead(200, { ...CORS_HEADERS, 'content-type': 'application/json' }).end('{}');
        } catch (error) {
          entry.error = error.message;
          response.writeHead(400, { ...CORS_HEADERS, 'content-type': 'application/json' }).end(JSON.stringify({ detail: error.message }));
        }
      }
      record(entry);
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const boundPort = server.address().port;
  const hostInUrl = host.includes(':') ? `[${host}]` : host;
  const origin = `http://${hostInUrl}:${boundPort}`;

  /** Every item of every envelope received, oldest first: {type, header, payload, envelope, request}. */
  const items = () =>
    requests.flatMap((request) =>
      (request.envelope?.items ?? []).map((item) => ({
        type: item.header.type,
        header: item.header,
        payload: item.payload,
        envelope: request.envelope.header,
        request,
      })),
    );

  /** Resolves with the received items `accept` returns true for, once there are at least `count`. */
  const waitForItems = (accept, { count = 1, timeout = 10000 } = {}) =>
    new Promise((resolve, reject) => {
      let timer;
      const check = () => {
        const found = items().filter(accept);
        if (found.length < count) return;
        waiters.delete(check);
        clearTimeout(timer);
        resolve(found);
      };
      timer = setTimeout(() => {
        waiters.delete(check);
        reject(new WaitTimeout(`fewer than ${count} matching crash-report items within ${timeout} ms (received: ${JSON.stringify(items().map((item) => item.type))})`));
      }, timeout);
      waiters.add(check);
      check();
    });

  return {
    origin,
    port: boundPort,
    dsn: `http://${key}@${hostInUrl}:${boundPort}/${project}`,
    requests: () => [...requests],
    items,
    /** The error reports received: the `event` payloads. */
    events: () => items().filter((item) => item.type === 'event').map((item) => item.payload),
    waitForItems,
    clear: () => {
      requests.length = 0;
    },
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
