// Words, numbers and frame layouts of Discord's local RPC protocol, as the
// desktop client speaks them. Everything the fake sends is built here so that
// the shapes stay in one place.

export const RPC_ERROR = Object.freeze({
  UNKNOWN_ERROR: 1000,
  INVALID_PAYLOAD: 4000,
  INVALID_COMMAND: 4002,
  INVALID_GUILD: 4003,
  INVALID_EVENT: 4004,
  INVALID_CHANNEL: 4005,
  INVALID_PERMISSIONS: 4006,
  INVALID_CLIENTID: 4007,
  INVALID_ORIGIN: 4008,
  INVALID_TOKEN: 4009,
  INVALID_USER: 4010,
  OAUTH2_ERROR: 5000,
  SELECT_CHANNEL_TIMED_OUT: 5001,
  GET_GUILD_TIMED_OUT: 5002,
  SELECT_VOICE_FORCE_REQUIRED: 5003,
  CAPTURE_SHORTCUT_ALREADY_LISTENING: 5004,
});

export const RPC_CLOSE = Object.freeze({
  INVALID_CLIENTID: 4000,
  INVALID_ORIGIN: 4001,
  RATE_LIMITED: 4002,
  TOKEN_REVOKED: 4003,
  INVALID_VERSION: 4004,
  INVALID_ENCODING: 4005,
});

// Events a connection may subscribe to. The per-channel ones need
// args.channel_id and are delivered only for that channel.
export const CHANNEL_EVENTS = Object.freeze([
  'SPEAKING_START',
  'SPEAKING_STOP',
  'VOICE_STATE_CREATE',
  'VOICE_STATE_DELETE',
  'VOICE_STATE_UPDATE',
]);

export const SUBSCRIBABLE_EVENTS = Object.freeze([
  ...CHANNEL_EVENTS,
  'GUILD_STATUS',
  'GUILD_CREATE',
  'CHANNEL_CREATE',
  'VOICE_CHANNEL_SELECT',
  'VOICE_SETTINGS_UPDATE',
  'VOICE_CONNECTION_STATUS',
  'VIDEO_STATE_UPDATE',
  'SCREENSHARE_STATE_UPDATE',
  'MESSAGE_CREATE',
  'MESSAGE_UPDATE',
  'MESSAGE_DELETE',
  'NOTIFICATION_CREATE',
  'ACTIVITY_JOIN',
  'ACTIVITY_SPECTATE',
  'ACTIVITY_JOIN_REQUEST',
]);

/** Reply to a command: the request's cmd and nonce around the result. */
export function replyFrame(cmd, nonce, data) {
  return { cmd, data, nonce };
}

/** Failed reply to a command, or an error outside any command when cmd is null. */
export function errorFrame(cmd, nonce, code, message) {
  return { cmd, data: { code, message }, evt: 'ERROR', nonce };
}

/** Event pushed by the service; never carries a nonce. */
export function dispatchFrame(evt, data) {
  return { cmd: 'DISPATCH', evt, data };
}

/**
 * Discord writes dates with microseconds and an explicit UTC offset
 * ("2017-06-29T19:09:52.361000+00:00"); JavaScript only has milliseconds.
 */
export function discordTimestamp(date) {
  return date.toISOString().replace('Z', '000+00:00');
}
