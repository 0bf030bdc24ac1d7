import { RPCCommand, SENDABLE_COMMANDS, type SendableCommand } from "./command";
import { RPCEvent, type SubscribableEvent } from "./event";

/**
 * A request before its nonce is added. The builders below fix each frame's
 * field order, which is the order the fields are written in.
 */
export interface OutgoingFrame {
  cmd: SendableCommand;
  args?: Record<string, unknown>;
  evt?: RPCEvent;
}

export const OAUTH_SCOPES = ["identify", "rpc"] as const;

export function authorizeFrame(clientId: string): OutgoingFrame {
  return { args: { client_id: clientId, scopes: [...OAUTH_SCOPES] }, cmd: RPCCommand.AUTHORIZE };
}

export function authenticateFrame(accessToken: string): OutgoingFrame {
  return { cmd: RPCCommand.AUTHENTICATE, args: { access_token: accessToken } };
}

export function subscribeChannelSelectFrame(): OutgoingFrame {
  return { cmd: RPCCommand.SUBSCRIBE, evt: RPCEvent.VOICE_CHANNEL_SELECT };
}

export function getSelectedVoiceChannelFrame(): OutgoingFrame {
  return { cmd: RPCCommand.GET_SELECTED_VOICE_CHANNEL };
}

export function getChannelFrame(channelId: string): OutgoingFrame {
  return { cmd: RPCCommand.GET_CHANNEL, args: { channel_id: channelId } };
}

export function channelEventFrame(
  cmd: RPCCommand.SUBSCRIBE | RPCCommand.UNSUBSCRIBE,
  channelId: string,
  evt: SubscribableEvent,
): OutgoingFrame {
  return { cmd, args: { channel_id: channelId }, evt };
}

/** A fresh random version-4 UUID in lower-case 8-4-4-4-12 form. */
export function newNonce(): string {
  return crypto.randomUUID().toLowerCase();
}

/**
 * The text of one request: the caller's fields in the caller's order, absent
 * ones left out, then a fresh nonce, as compact JSON.
 */
export function encodeFrame(frame: OutgoingFrame): string {
  if (!(SENDABLE_COMMANDS as readonly string[]).includes(frame.cmd)) {
    throw new Error(`refusing to write the command ${String(frame.cmd)}: this client never sends it`);
  }
  const written: Record<string, unknown> = {};
  for (const [field, value] of Object.entries(frame)) {
    if (value !== undefined && field !== "nonce") written[field] = value;
  }
  written.nonce = newNonce();
  return JSON.stringify(written);
}
