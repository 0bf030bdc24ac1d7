import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_URL, APP_ID } from "../constants";
import { useAppStore } from "../store";
import { member, voiceUser } from "../test-fixtures";
import { CONNECTION_RESET_TEXT } from "./manager";
import { NOW, startSession, type SessionFixture } from "./session-fixture.test-support";
import type { CurrentChannel, VoiceStateUser } from "./types";

const ME = voiceUser("100", { username: "me" });
const store = () => useAppStore.getState();
const listed = () => [...store().users.values()].map((user) => [user.id, user.username, user.talking]);

const NONCE = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// Frames as Discord sends them.
const ready = () => ({ cmd: "DISPATCH", evt: "READY", data: { v: 1 } });
const authorizeReply = (code: string) => ({ cmd: "AUTHORIZE", data: { code }, nonce: "n" });
const authorizeError = (message: string) => ({ cmd: "AUTHORIZE", evt: "ERROR", data: { code: 5000, message }, nonce: "n" });
const authenticateReply = () => ({
  cmd: "AUTHENTICATE",
  data: { user: ME, expires: "2030-01-01T00:00:00.000Z", scopes: ["rpc", "identify"] },
  nonce: "n",
});
const authenticateError = (code: number, message: string) => ({ cmd: "AUTHENTICATE", evt: "ERROR", data: { code, message }, nonce: "n" });
const selectedReply = (channel: CurrentChannel | null) => ({ cmd: "GET_SELECTED_VOICE_CHANNEL", data: channel, nonce: "n" });
const channelSelect = (channelId: string | null) => ({ cmd: "DISPATCH", evt: "VOICE_CHANNEL_SELECT", data: { channel_id: channelId, guild_id: null } });
const voiceEvent = (evt: string, entry: VoiceStateUser) => ({ cmd: "DISPATCH", evt, data: entry });
const speaking = (evt: "SPEAKING_START" | "SPEAKING_STOP", userId: string) => ({ cmd: "DISPATCH", evt, data: { user_id: userId } });

const own = () => ({ ...member("100", "me"), user: ME });
const channel = (id: string, members: VoiceStateUser[]): CurrentChannel => ({ id, name: `Room ${id}`, type: 2, voice_states: members });
const ROOM_X = () => channel("X", [own(), member("1", "zoe"), member("2", "amy")]);
const ROOM_Y = () => channel("Y", [own(), member("3", "bea")]);

const subscribeFrames = (cmd: "SUBSCRIBE" | "UNSUBSCRIBE", channelId: string) =>
  ["SPEAKING_START", "SPEAKING_STOP", "VOICE_STATE_CREATE", "VOICE_STATE_DELETE", "VOICE_STATE_UPDATE"].map((evt) => ({
    cmd,
    args: { channel_id: channelId },
    evt,
  }));
const GET_SELECTED = { cmd: "GET_SELECTED_VOICE_CHANNEL" };

/** A session signed in and listing ROOM_X. */
async function inRoomX(): Promise<SessionFixture> {
  const session = await startSession({ storage: { discord_access_token: "tok" } });
  await session.deliver(authenticateReply());
  await session.deliver(selectedReply(ROOM_X()));
  session.forget();
  return session;
}

beforeEach(() => {
  useAppStore.setState(useAppStore.getInitialState(), true);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("start-up", () => {
  it("opens the Discord connection with the application id, the API origin and bounded message sizes", async () => {
    const session = await startSession();
    expect(session.connectCalls).toEqual([
      {
        url: `ws://127.0.0.1:6463/?v=1&client_id=${APP_ID}`,
        options: { headers: { origin: API_URL }, maxMessageSize: 1024 * 1024, maxFrameSize: 1024 * 1024 },
      },
    ]);
    expect(session.connection.listener).not.toBeNull();
    expect(session.storageListeners).toHaveLength(1);
    expect(session.connection.disconnects).toBe(0);
  });

  it("on a failed opening logs the failure as it came, shows the error view, unpins and still watches storage", async () => {
    const session = await startSession({ connectFailure: "IO error: Connection refused (os error 111)" });
    expect(console.error).toHaveBeenCalledWith("IO error: Connection refused (os error 111)");
    expect(session.navigations).toEqual(["/error"]);
    expect(session.pins).toEqual([false]);
    expect([...store().discordErrors]).toEqual([]);
    expect(session.storageListeners).toHaveLength(1);
  });

  it.each([
    ["removed", null, ["/"]],
    ["emptied", "", ["/"]],
    ["replaced", "new", []],
  ])("goes back to the authorise view when the other window's token is %s", async (_name, newValue, routes) => {
    const session = await startSession();
    session.storageListeners[0]?.({ key: "discord_access_token", newValue } as StorageEvent);
    session.storageListeners[0]?.({ key: "user_data", newValue: null } as StorageEvent);
    expect(session.navigations).toEqual(routes);
  });

  it.each(["#settings", "#/settings"])("never navigates while the location hash is %s", async (hash) => {
    const session = await startSession({ hash, connectFailure: "IO error: refused" });
    expect(session.navigations).toEqual([]);
    expect(session.pins).toEqual([false]);
  });
});

describe("sign-in", () => {
  it("answers READY with exactly this AUTHORIZE frame when no token is stored", async () => {
    const session = await startSession();
    await session.deliver(ready());
    const authorize = new RegExp(
      `^\\{"args":\\{"client_id":"${escapeRegExp(APP_ID)}","scopes":\\["identify","rpc"\\]\\},"cmd":"AUTHORIZE","nonce":"${NONCE}"\\}$`,
    );
    expect(session.connection.sent).toHaveLength(1);
    expect(session.connection.sent[0]).toMatch(authorize);
  });

  it.each([
    ["an empty stored token", "", { args: { client_id: APP_ID, scopes: ["identify", "rpc"] }, cmd: "AUTHORIZE" }],
    ["a stored token", " tok ", { cmd: "AUTHENTICATE", args: { access_token: " tok " } }],
  ])("answers READY with %s", async (_name, token, frame) => {
    const session = await startSession({ storage: { discord_access_token: token } });
    await session.deliver(ready());
    expect(session.connection.frames()).toEqual([frame]);
  });

  it("exchanges the authorisation code, stores the token, then authenticates with it", async () => {
    const session = await startSession();
    await session.deliver(authorizeReply("the-code"));
    expect(session.storage.getItem("discord_access_token")).toBe("token-for-the-code");
    expect(session.connection.frames()).toEqual([{ cmd: "AUTHENTICATE", args: { access_token: "token-for-the-code" } }]);
  });

  it("stores and sends nothing when the token exchange fails, and lets the failure through", async () => {
    const session = await startSession({ exchange: async () => Promise.reject(new Error("no access token")) });
    await expect(session.deliver(authorizeReply("c"))).rejects.toThrow("no access token");
    expect(session.storage.entries()).toEqual({});
    expect(session.connection.sent).toEqual([]);
    expect(session.navigations).toEqual([]);
  });

  it("on a declined AUTHORIZE shows Discord's message and records the failure, storing and sending nothing", async () => {
    const session = await startSession();
    await session.deliver(authorizeError("OAuth2 Error: access_denied"));
    expect([...store().discordErrors]).toEqual(["OAuth2 Error: access_denied"]);
    expect(session.navigations).toEqual(["/error"]);
    expect(session.tracked).toEqual([{ name: "discord-auth", status: 0 }]);
    expect(session.connection.sent).toEqual([]);
    expect(session.storage.entries()).toEqual({});
  });

  it.each([
    [4009, {}],
    [4007, {}],
    [4006, { discord_access_token: "tok", discord_access_token_expiry: "2030" }],
  ])("on a refused AUTHENTICATE with code %i keeps %o besides the user data", async (code, kept) => {
    const session = await startSession({
      storage: { discord_access_token: "tok", discord_access_token_expiry: "2030", user_data: "{}" },
    });
    await session.deliver(authenticateError(code, "Invalid token"));
    expect(session.storage.entries()).toEqual({ ...kept, user_data: "{}" });
    expect([...store().discordErrors]).toEqual(["Invalid token"]);
    expect(session.navigations).toEqual(["/error"]);
    expect(session.tracked).toEqual([{ name: "discord-auth", status: 0 }]);
  });

  it("on a successful AUTHENTICATE records the user, subscribes, asks for the channel, stores and shows the list", async () => {
    const session = await startSession({ storage: { discord_access_token: "tok" } });
    await session.deliver(authenticateReply());
    expect(session.tracked).toEqual([
      { name: "discord-auth", status: 1 },
      {
        name: "discord-user",
        payload: { id: "sha256(100)", username: "sha256(me)", discordAppId: APP_ID, os: "linux", version: "0.6.2" },
      },
    ]);
    expect(Object.keys(session.tracked[1]?.payload as object)).toEqual(["id", "username", "discordAppId", "os", "version"]);
    expect(session.connection.frames()).toEqual([{ cmd: "SUBSCRIBE", evt: "VOICE_CHANNEL_SELECT" }, GET_SELECTED]);
    expect(session.storage.entries()).toEqual({
      discord_access_token: "tok",
      discord_access_token_expiry: "2030-01-01T00:00:00.000Z",
      user_data: JSON.stringify(ME),
    });
    expect(store().me).toEqual(ME);
    expect(session.navigations).toEqual(["/channel"]);
  });

  it("completes the sign-in when the telemetry hash fails", async () => {
    const session = await startSession({ storage: { discord_access_token: "tok" }, hashFailure: new Error("digest unavailable") });
    await session.deliver(authenticateReply());
    expect(session.tracked).toEqual([{ name: "discord-auth", status: 1 }]);
    expect(console.error).toHaveBeenCalled();
    expect(session.connection.frames()).toEqual([{ cmd: "SUBSCRIBE", evt: "VOICE_CHANNEL_SELECT" }, GET_SELECTED]);
    expect(store().me).toEqual(ME);
    expect(session.navigations).toEqual(["/channel"]);
  });
});

describe("connection failures", () => {
  it.each([
    ["Discord quitting", `WebSocket protocol error: ${CONNECTION_RESET_TEXT}`, [], [false]],
    ["a broken connection", "IO error: Connection reset by peer (os error 104)", ["IO error: Connection reset by peer (os error 104)"], [false]],
  ])("%s shows the error view and unpins", async (_name, text, errors, pins) => {
    const session = await startSession();
    await session.deliver(text);
    expect(session.navigations).toEqual(["/error"]);
    expect([...store().discordErrors]).toEqual(errors);
    expect(session.pins).toEqual(pins);
  });

  it("a Close from Discord shows the error view and leaves the pin alone", async () => {
    const session = await startSession();
    await session.deliver({ type: "Close", data: { code: 4000, reason: "Invalid Client ID" } });
    expect(session.navigations).toEqual(["/error"]);
    expect(session.pins).toEqual([]);
  });

  it.each([
    { type: "Binary", data: [1] },
    { type: "Ping", data: [] },
    { type: "Pong", data: [] },
  ])("a $type message changes nothing", async (message) => {
    const session = await inRoomX();
    const before = store();
    await session.deliver(message as never);
    expect(store()).toBe(before);
    expect([session.connection.sent, session.navigations, session.pins]).toEqual([[], [], []]);
  });
});

describe("following the voice channel", () => {
  it("subscribes the five events of the named channel in order and lists its members, own user first", async () => {
    const session = await startSession({ storage: { discord_access_token: "tok" } });
    await session.deliver(authenticateReply());
    session.forget();
    await session.deliver(selectedReply(ROOM_X()));
    expect(session.connection.frames()).toEqual(subscribeFrames("SUBSCRIBE", "X"));
    expect(listed()).toEqual([
      ["100", "me", false],
      ["2", "amy", false],
      ["1", "zoe", false],
    ]);
    expect(store().currentChannel?.id).toBe("X");
  });

  it.each([null, { id: "" }])("a GET_SELECTED_VOICE_CHANNEL reply without a channel (%o) changes nothing", async (data) => {
    const session = await inRoomX();
    const before = store();
    await session.deliver({ cmd: "GET_SELECTED_VOICE_CHANNEL", data, nonce: "n" });
    expect(store()).toBe(before);
    expect(session.connection.sent).toEqual([]);
  });

  it("leaving voice without a current channel sends only GET_SELECTED_VOICE_CHANNEL and records the change", async () => {
    const session = await startSession({ storage: { discord_access_token: "tok" } });
    await session.deliver(channelSelect(null));
    expect(session.connection.frames()).toEqual([GET_SELECTED]);
    expect(session.tracked).toEqual([{ name: "channel-join", status: 1 }]);
  });

  it("a selection naming a channel drops the current channel and asks for it twice over", async () => {
    const session = await startSession({ storage: { discord_access_token: "tok" } });
    await session.deliver(authenticateReply());
    session.forget();
    await session.deliver(channelSelect("X"));
    expect(store().currentChannel).toBeNull();
    expect(session.connection.frames()).toEqual([GET_SELECTED, { cmd: "GET_CHANNEL", args: { channel_id: "X" } }]);
    await session.deliver({ cmd: "GET_CHANNEL", evt: "ERROR", data: { code: 4005, message: "Invalid channel" }, nonce: "n" });
    expect(session.connection.frames().slice(2)).toEqual([GET_SELECTED]);
    await session.deliver(selectedReply(ROOM_X()));
    await session.deliver(selectedReply(ROOM_X()));
    expect(session.connection.frames().filter((frame) => frame.cmd === "SUBSCRIBE")).toHaveLength(10);
    expect(session.tracked).toEqual([{ name: "channel-join", status: 1 }]);
  });

  it("updates the list on voice-state and speaking events, with join and leave notices for others", async () => {
    const session = await inRoomX();
    await session.deliver(voiceEvent("VOICE_STATE_CREATE", member("5", "bob")));
    await session.deliver(speaking("SPEAKING_START", "5"));
    await session.deliver(speaking("SPEAKING_START", "1"));
    await session.deliver(speaking("SPEAKING_STOP", "5"));
    await session.deliver(speaking("SPEAKING_START", "999"));
    await session.deliver(voiceEvent("VOICE_STATE_UPDATE", member("1", "zoe!")));
    await session.deliver(voiceEvent("VOICE_STATE_DELETE", member("2", "amy")));
    expect(listed()).toEqual([
      ["100", "me", false],
      ["5", "bob", false],
      ["1", "zoe!", false],
    ]);
    expect(session.emitted).toEqual([
      { event: "user-log-update", payload: { ...stateRecord(member("5", "bob")), event: "join", timestamp: NOW } },
      { event: "user-log-update", payload: { ...stateRecord(member("2", "amy")), event: "leave", timestamp: NOW } },
    ]);
    expect(session.connection.sent).toEqual([]);
  });

  it("the user's own join emits nothing; the own leave clears the list, unsubscribes and emits nothing", async () => {
    const session = await inRoomX();
    await session.deliver(voiceEvent("VOICE_STATE_CREATE", own()));
    expect(session.emitted).toEqual([]);
    await session.deliver(voiceEvent("VOICE_STATE_DELETE", own()));
    expect(listed()).toEqual([]);
    expect(session.connection.frames()).toEqual(subscribeFrames("UNSUBSCRIBE", "X"));
    expect(session.emitted).toEqual([]);
  });

  it("leaving voice unsubscribes the channel once and leaves no channel", async () => {
    const session = await inRoomX();
    await session.deliver(voiceEvent("VOICE_STATE_DELETE", own()));
    await session.deliver(channelSelect(null));
    await session.deliver(selectedReply(null));
    expect(session.connection.frames()).toEqual([...subscribeFrames("UNSUBSCRIBE", "X"), GET_SELECTED]);
    expect(listed()).toEqual([]);
    expect(store().currentChannel).toBeNull();
  });
});

describe("moving straight from one channel to another", () => {
  // Discord may report the own leave of the old channel before or after the
  // selection of the new one. It cannot come after the new channel's reply: the
  // old channel is unsubscribed before that reply is asked for, and Discord
  // answers in order, so an own leave after the reply is a leave of the new channel.
  const orders: Array<[string, Array<Record<string, unknown>>]> = [
    ["leave, select, reply", [voiceEvent("VOICE_STATE_DELETE", own()), channelSelect("Y"), selectedReply(ROOM_Y())]],
    ["select, leave, reply", [channelSelect("Y"), voiceEvent("VOICE_STATE_DELETE", own()), selectedReply(ROOM_Y())]],
  ];

  it.each(orders)("unsubscribes the old channel only, and lists the new one (%s)", async (_order, frames) => {
    const session = await inRoomX();
    for (const frame of frames) await session.deliver(frame);
    const channelFrames = session.connection.frames().filter((frame) => frame.cmd === "SUBSCRIBE" || frame.cmd === "UNSUBSCRIBE");
    expect(channelFrames).toEqual([...subscribeFrames("UNSUBSCRIBE", "X"), ...subscribeFrames("SUBSCRIBE", "Y")]);
    expect(listed()).toEqual([
      ["100", "me", false],
      ["3", "bea", false],
    ]);
    expect(store().currentChannel?.id).toBe("Y");
    expect(session.emitted).toEqual([]);
  });

  it("ignores the old channel's events still in flight after the move", async () => {
    const session = await inRoomX();
    await session.deliver(channelSelect("Y"));
    const stale = [
      voiceEvent("VOICE_STATE_CREATE", member("7", "old")),
      voiceEvent("VOICE_STATE_UPDATE", member("1", "zoe?")),
      voiceEvent("VOICE_STATE_DELETE", member("2", "amy")),
      speaking("SPEAKING_START", "1"),
      voiceEvent("VOICE_STATE_DELETE", own()),
    ];
    const before = store().users;
    for (const frame of stale) await session.deliver(frame);
    expect(store().users).toBe(before);
    expect(session.emitted).toEqual([]);

    await session.deliver(selectedReply(ROOM_Y()));
    await session.deliver(speaking("SPEAKING_START", "3"));
    expect(listed()).toEqual([
      ["100", "me", false],
      ["3", "bea", true],
    ]);
  });

  it("ignores a channel reply that the latest selection contradicts", async () => {
    const session = await inRoomX();
    await session.deliver(channelSelect(null));
    await session.deliver(selectedReply(ROOM_X()));
    expect(listed()).toEqual([]);
    expect(store().currentChannel).toBeNull();
    expect(session.connection.frames().filter((frame) => frame.cmd === "SUBSCRIBE")).toEqual([]);
  });
});

describe("frames written", () => {
  it("carry distinct nonces", async () => {
    const session = await startSession({ storage: { discord_access_token: "tok" } });
    await session.deliver(ready());
    await session.deliver(authenticateReply());
    await session.deliver(selectedReply(ROOM_X()));
    await session.deliver(channelSelect("Y"));
    const nonces = session.connection.sent.map((text) => (JSON.parse(text) as { nonce: string }).nonce);
    expect(nonces.length).toBeGreaterThan(10);
    expect(new Set(nonces).size).toBe(nonces.length);
  });
});

function stateRecord(entry: VoiceStateUser) {
  return {
    username: entry.nick,
    globalUsername: entry.user.global_name,
    avatarHash: entry.user.avatar,
    avatarDecorationData: entry.user.avatar_decoration_data,
    muted: false,
    deafened: false,
    selfDeafened: false,
    selfMuted: false,
    suppressed: false,
    talking: false,
    id: entry.user.id,
    volume: 100,
    bot: false,
    flags: 0,
    premium: 0,
    discriminator: "0",
    lastUpdate: 0,
  };
}
