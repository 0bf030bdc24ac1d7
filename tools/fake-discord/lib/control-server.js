import { createServer } from 'node:http';
import { closeServer, listen } from './loopback.js';
import { WaitTimeout } from './waiters.js';

const MAX_BODY_BYTES = 4 * 1024 * 1024;

/**
 * The control endpoint: JSON over HTTP on loopback, for scripts and native
 * tests that cannot load the module. Each route calls one method of the fake
 * Discord (or of the token service); POST bodies are JSON objects of named
 * parameters. Replies: 200 {"result": …}; 400 {"error": …} for a refused
 * operation or bad input; 404 for an unknown route; 408 when a wait times out.
 */
export async function startControlServer({ port, host = '127.0.0.1', fake, tokenService = null }) {
  const routes = controlRoutes(fake, tokenService);
  const server = createServer((req, res) => handle(routes, req, res));
  const boundPort = await listen(server, port, host);
  return {
    port: boundPort,
    url: `http://${host.includes(':') ? `[${host}]` : host}:${boundPort}`,
    close: () => closeServer(server),
  };
}

/** Route table: "METHOD /path" -> function of the parameters (query for GET, body for POST). */
export function controlRoutes(fake, tokenService) {
  const routes = {
    'GET /state': () => ({ ...fake.snapshot(), tokenService: tokenService && describeTokenService(tokenService) }),
    'GET /connections': () => fake.connections(),
    'GET /frames': (p) => fake.receivedFrames({ connection: int(p.connection, null), after: int(p.after, 0) }),
    'GET /sent': (p) => fake.sentFrames({ connection: int(p.connection, null), after: int(p.after, 0) }),
    'GET /last-seq': () => fake.lastSeq(),
    'POST /records/clear': () => fake.clearRecords(),

    'POST /user': (p) => fake.setUser(p.user),
    'POST /application': (p) => fake.setApplication(p),
    'POST /authorize': (p) => fake.setAuthorize(p),
    'POST /authorize/release': () => fake.releaseAuthorize(),
    'POST /authenticate-error': (p) => fake.setAuthenticateError(p.error ?? null),
    'POST /token-expiry': (p) => fake.setTokenExpiry(p.expires ?? null),
    'POST /tokens/accept': (p) => fake.acceptToken(p.token, p.scopes),
    'POST /tokens/revoke': (p) => fake.revokeToken(p.token),
    'POST /exchange-token': (p) => fake.setExchangeToken(p.token ?? null),
    'POST /handshake-rejection': (p) => fake.setHandshakeRejection(p.status ?? null),

    'POST /channels': (p) => fake.setChannel(p.channel),
    'POST /channels/remove': (p) => fake.removeChannel(p.channelId),
    'POST /user-channel': (p) => fake.setUserChannel(p.channelId ?? null, { order: p.order, member: p.member }),
    'POST /members/add': (p) => fake.addMember(p.channelId, p.member),
    'POST /members/update': (p) => fake.updateMember(p.userId, p.patch),
    'POST /members/remove': (p) => fake.removeMember(p.userId),
    'POST /speaking': (p) => fake.setSpeaking(p.userId, p.speaking),
    'POST /dispatch': (p) => fake.dispatch(p.evt, p.data ?? null, { channelId: p.channelId ?? null }),

    'POST /send': (p) => fake.sendFrame(p.frame, { connection: p.connection }),
    'POST /close': (p) => fake.closeConnection(p),
    'POST /reset': (p) => fake.resetConnection(p),
    'POST /ping': (p) => fake.ping(p),

    'POST /chaos': (p) => fake.setChaos(p.seed === undefined || p.seed === null ? null : { seed: p.seed, scenarios: p.scenarios }),
    'GET /chaos': () => ({ remaining: fake.chaosRemaining(), records: fake.chaosRecords() }),
    'POST /wait/chaos': (p) => fake.waitForChaos(p.connection, p),

    'POST /wait/frame': (p) => fake.waitForFrames(p.match ?? {}, p),
    'POST /wait/connection': (p) => fake.waitForConnection(p),
    'POST /wait/close': (p) => fake.waitForClose(p.connection, p),
    'POST /wait/subscription': (p) => fake.waitForSubscription(p.connection, p.match ?? {}, p),
  };
  if (tokenService !== null) {
    Object.assign(routes, {
      'GET /token-service': () => describeTokenService(tokenService),
      'GET /token-service/requests': (p) => tokenService.requests({ after: int(p.after, 0) }),
      'POST /token-service/failure': (p) => tokenService.setFailure(p.failure ?? null),
      'POST /token-service/records/clear': () => tokenService.clearRecords(),
      'POST /wait/token-request': (p) => tokenService.waitForRequest(p.match ?? {}, p),
    });
  }
  return routes;
}

function describeTokenService(tokenService) {
  return { origin: tokenService.origin, port: tokenService.port, certificates: tokenService.certificates };
}

async function handle(routes, req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const route = routes[`${req.method} ${url.pathname}`];
  if (route === undefined) return reply(res, 404, { error: `no route ${req.method} ${url.pathname}` });
  try {
    const params = req.method === 'GET' ? Object.fromEntries(url.searchParams) : await readJsonObject(req);
    const result = await route(params);
    reply(res, 200, { result: result ?? null });
  } catch (error) {
    reply(res, error instanceof WaitTimeout ? 408 : 400, { error: error.message });
  }
}

function reply(res, status, value) {
  res.writeHead(status, { 'content-type': 'application/json' }).end(`${JSON.stringify(value)}\n`);
}

async function readJsonObject(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > MAX_BODY_BYTES) throw new Error(`request body larger than ${MAX_BODY_BYTES} bytes`);
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString('utf8');
  if (text.trim() === '') return {};
  let value;
  try {
    value = JSON.parse(text);
  } catch (error) {
    throw new Error(`the body is not JSON: ${error.message}`);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error('the body must be a JSON object');
  return value;
}

function int(text, fallback) {
  if (text === undefined || text === '') return fallback;
  const value = Number(text);
  if (!Number.isInteger(value)) throw new Error(`not an integer: ${text}`);
  return value;
}
