import { CHANNEL_EVENTS, RPC_ERROR, SUBSCRIBABLE_EVENTS, discordTimestamp, errorFrame, replyFrame } from './protocol.js';

const TOKEN_LIFETIME_MS = 7 * 24 * 60 * 60 * 1000;

/**
 * Answers one command frame the way the Discord client does. `session` holds
 * what the answers depend on: { world, grants, behaviour, holdAuthorize }.
 * Field order in the request never matters; only names and values are read.
 */
export function answerCommand(session, connection, frame) {
  const nonce = frame.nonce ?? null;
  const cmd = typeof frame.cmd === 'string' ? frame.cmd : null;
  const fail = (code, message) => connection.send(errorFrame(cmd, nonce, code, message));

  if (cmd === null) return fail(RPC_ERROR.INVALID_PAYLOAD, 'Invalid payload: no command');
  const args = frame.args ?? {};
  if (typeof args !== 'object' || Array.isArray(args)) return fail(RPC_ERROR.INVALID_PAYLOAD, 'Invalid payload: args must be an object');

  if (cmd === 'AUTHORIZE') return authorize(session, connection, frame, args);
  if (cmd === 'AUTHENTICATE') return authenticate(session, connection, frame, args);
  if (!connection.authenticated) return fail(RPC_ERROR.INVALID_PERMISSIONS, 'Not authenticated or invalid scope');

  switch (cmd) {
    case 'GET_SELECTED_VOICE_CHANNEL': {
      const { world } = session;
      const channel = world.userChannelId === null ? null : world.channelObject(world.userChannelId);
      return connection.send(replyFrame(cmd, nonce, channel));
    }
    case 'GET_CHANNEL': {
      const channel = typeof args.channel_id === 'string' ? session.world.channelObject(args.channel_id) : null;
      if (channel === null) return fail(RPC_ERROR.INVALID_CHANNEL, `Invalid channel id: ${args.channel_id}`);
      return connection.send(replyFrame(cmd, nonce, channel));
    }
    case 'SUBSCRIBE':
    case 'UNSUBSCRIBE': {
      const evt = frame.evt;
      if (!SUBSCRIBABLE_EVENTS.includes(evt)) return fail(RPC_ERROR.INVALID_EVENT, `Invalid event: ${evt}`);
      if (cmd === 'SUBSCRIBE') {
        if (CHANNEL_EVENTS.includes(evt) && !session.world.hasChannel(args.channel_id)) {
          return fail(RPC_ERROR.INVALID_CHANNEL, `Invalid channel id: ${args.channel_id}`);
        }
        connection.subscribe(evt, frame.args);
      } else {
        connection.unsubscribe(evt, frame.args);
      }
      return connection.send(replyFrame(cmd, nonce, { evt }));
    }
    default:
      return fail(RPC_ERROR.INVALID_COMMAND, `Invalid command: ${cmd}`);
  }
}

/** The reply to an AUTHORIZE as the fake is currently told to give it. */
export function authorizeReply(session, frame) {
  const nonce = frame.nonce ?? null;
  const args = frame.args ?? {};
  const setting = session.behaviour.authorize;
  if (setting.error) return errorFrame('AUTHORIZE', nonce, setting.error.code, setting.error.message);
  const validScopes = args.scopes === undefined || (Array.isArray(args.scopes) && args.scopes.every((s) => typeof s === 'string'));
  if (!validScopes) {
    return errorFrame('AUTHORIZE', nonce, RPC_ERROR.OAUTH2_ERROR, 'OAuth2 Error: invalid_scope');
  }
  return replyFrame('AUTHORIZE', nonce, { code: session.grants.issueCode(args.scopes) });
}

function authorize(session, connection, frame, args) {
  if (typeof args.client_id !== 'string' || args.client_id === '') {
    return connection.send(errorFrame('AUTHORIZE', frame.nonce ?? null, RPC_ERROR.INVALID_CLIENTID, 'No client id provided'));
  }
  // Discord answers only once the user has clicked in its consent dialog; a held request waits for the test.
  if (session.behaviour.authorize.hold) return session.holdAuthorize(connection, frame);
  return connection.send(authorizeReply(session, frame));
}

function authenticate(session, connection, frame, args) {
  const nonce = frame.nonce ?? null;
  const forced = session.behaviour.authenticateError;
  if (forced) return connection.send(errorFrame('AUTHENTICATE', nonce, forced.code, forced.message));
  const scopes = typeof args.access_token === 'string' ? session.grants.scopesOf(args.access_token) : null;
  if (scopes === null) return connection.send(errorFrame('AUTHENTICATE', nonce, RPC_ERROR.INVALID_TOKEN, 'Invalid access token'));

  connection.accessToken = args.access_token;
  const { behaviour } = session;
  // Without registered origins configured, the origin the client came from stands in for them.
  const { origin } = connection.handshake;
  const rpcOrigins = behaviour.rpcOrigins ?? (origin === null ? [] : [origin]);
  const application = { ...behaviour.application, id: connection.clientId, rpc_origins: rpcOrigins };
  const expires = behaviour.expires ?? discordTimestamp(new Date(Date.now() + TOKEN_LIFETIME_MS));
  return connection.send(replyFrame('AUTHENTICATE', nonce, { application, expires, user: session.world.user, scopes }));
}
