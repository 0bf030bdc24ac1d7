// A stand-in for the telemetry ingest on loopback: it takes newline-delimited
// JSON uploads at /v1/datasets/<data set>/ingest from the pages (answering
// the CORS preflight their Authorization header causes), refuses a wrong
// ingest token with 401 as the service does, and records every upload.
import { createServer } from 'node:http';

const INGEST_PATH = /^\/v1\/datasets\/([^/]+)\/ingest$/;

// The test build's ingest port and dummy token (scripts/test and scripts/e2e set both).
export const TELEMETRY_PORT = Number(process.env.QUILLVANE_TEST_TELEMETRY_PORT || 47446);
export const TELEMETRY_TOKEN = process.env.QUILLVANE_TEST_TELEMETRY_TOKEN || '';

function corsHeaders(request) {
  return {
    'access-control-allow-origin': request.headers.origin ?? '*',
    'access-control-allow-methods': 'POST, OPTIONS',
    // A wildcard does not cover Authorization: name what the page asked for.
    'access-control-allow-headers': request.headers['access-control-request-headers'] ?? '',
    vary: 'origin',
  };
}

/**
 * Starts the fake on 127.0.0.1:`port` accepting `token`. `uploads()` holds every
 * accepted upload, oldest first: {dataset, lines, events, headers}, where
 * `lines` are the body's raw lines and `events` their parsed values.
 */
export async function startTelemetryIngest({ port = TELEMETRY_PORT, token = TELEMETRY_TOKEN } = {}) {
  if (token === '') throw new Error('no ingest token: set QUILLVANE_TEST_TELEMETRY_TOKEN as scripts/test does');
  const uploads = [];
  const refused = [];

  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const cors = corsHeaders(request);
      const match = INGEST_PATH.exec(new URL(request.url ?? '/', 'http://fake').pathname);
      if (request.method === 'OPTIONS') {
        response.writeHead(204, cors).end();
        return;
      }
      if (request.method !== 'POST' || match === null) {
        refused.push({ method: request.method, url: request.url, status: 404 });
        response.writeHead(404, cors).end();
        return;
      }
      if (request.headers.authorization !== `Bearer ${token}`) {
        refused.push({ method: request.method, url: request.url, status: 401 });
        response.writeHead(401, { ...cors, 'content-type': 'application/json' }).end('{"message":"Forbidden"}');
        return;
      }
      const lines = Buffer.concat(chunks).toString('utf8').split('\n').filter((line) => line !== '');
      let events;
      try {
        events = lines.map((line) => JSON.parse(line));
      } catch (error) {
        refused.push({ method: request.method, url: request.url, status: 400 });
        response.writeHead(400, { ...cors, 'content-type': 'application/json' }).end(JSON.stringify({ message: error.message }));
        return;
      }
      uploads.push({ dataset: decodeURIComponent(match[1]), lines, events, headers: request.headers });
      response
        .writeHead(200, { ...cors, 'content-type': 'application/json' })
        .end(JSON.stringify({ ingested: events.length, failed: 0 }));
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });

  return {
    uploads: () => [...uploads],
    /** Requests answered with an error: {method, url, status}. */
    refused: () => [...refused],
    /** Every received line of `dataset`, as sent, oldest first. */
    lines: (dataset) => uploads.filter((upload) => upload.dataset === dataset).flatMap((upload) => upload.lines),
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
