import { describe, expect, it } from "vitest";
import { RPCCommand } from "./command";
import { RPCEvent } from "./event";
import {
  authenticateFrame,
  authorizeFrame,
  channelEventFrame,
  encodeFrame,
  getChannelFrame,
  getSelectedVoiceChannelFrame,
  subscribeChannelSelectFrame,
  type OutgoingFrame,
} from "./frames";

const NONCE = /"nonce":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"\}$/;

function withoutNonce(text: string): string {
  expect(text).toMatch(NONCE);
  return text.replace(NONCE, "}").replace(/,\}$/, "}");
}

describe("written frames", () => {
  it.each([
    ["AUTHORIZE writes args before cmd", authorizeFrame("123"), '{"args":{"client_id":"123","scopes":["identify","rpc"]},"cmd":"AUTHORIZE"}'],
    ["AUTHENTICATE", authenticateFrame("tok en"), '{"cmd":"AUTHENTICATE","args":{"access_token":"tok en"}}'],
    ["SUBSCRIBE to channel selection", subscribeChannelSelectFrame(), '{"cmd":"SUBSCRIBE","evt":"VOICE_CHANNEL_SELECT"}'],
    ["GET_SELECTED_VOICE_CHANNEL is cmd then nonce", getSelectedVoiceChannelFrame(), '{"cmd":"GET_SELECTED_VOICE_CHANNEL"}'],
    ["GET_CHANNEL", getChannelFrame("42"), '{"cmd":"GET_CHANNEL","args":{"channel_id":"42"}}'],
    [
      "UNSUBSCRIBE of one channel event",
      channelEventFrame(RPCCommand.UNSUBSCRIBE, "42", RPCEvent.SPEAKING_STOP),
      '{"cmd":"UNSUBSCRIBE","args":{"channel_id":"42"},"evt":"SPEAKING_STOP"}',
    ],
  ])("%s", (_name, frame, expected) => {
    expect(withoutNonce(encodeFrame(frame))).toBe(expected);
  });

  it("ends every frame with a fresh lower-case v4 nonce", () => {
    const nonces = new Set(
      Array.from({ length: 50 }, () => JSON.parse(encodeFrame(getSelectedVoiceChannelFrame())).nonce as string),
    );
    expect(nonces.size).toBe(50);
  });

  it("leaves fields without a value out", () => {
    const frame: OutgoingFrame = { cmd: RPCCommand.SUBSCRIBE, args: undefined, evt: RPCEvent.VOICE_CHANNEL_SELECT };
    expect(withoutNonce(encodeFrame(frame))).toBe('{"cmd":"SUBSCRIBE","evt":"VOICE_CHANNEL_SELECT"}');
  });

  it("refuses to write a command the client never sends", () => {
    const frame = { cmd: RPCCommand.SELECT_VOICE_CHANNEL } as unknown as OutgoingFrame;
    expect(() => encodeFrame(frame)).toThrow("SELECT_VOICE_CHANNEL");
  });
});
