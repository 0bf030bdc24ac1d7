import { beforeEach, describe, expect, it, vi } from "vitest";
import { createJoinHistoryLogUser, createUserStateItem, useAppStore } from "./store";
import { member, voiceUser } from "./test-fixtures";

const store = () => useAppStore.getState();
const order = () => [...store().users.values()].map((user) => user.username);

beforeEach(() => {
  useAppStore.setState(useAppStore.getInitialState(), true);
});

// Discord's order on purpose unsorted; ids 1..6.
const NAMES = ["b", "a9", "á", "A", "a10", "a"];
const discordList = () => NAMES.map((name, index) => member(String(index + 1), name));

describe("member order", () => {
  it.each([
    ["before sign-in, by name alone", null, ["a", "A", "á", "a10", "a9", "b"]],
    ["with the own user first", "1", ["b", "a", "A", "á", "a10", "a9"]],
    ["with the own user first wherever its name sorts", "6", ["a", "A", "á", "a10", "a9", "b"]],
    ["own user in the middle of the names", "4", ["A", "a", "á", "a10", "a9", "b"]],
  ])("setUsers %s", (_name, meId, expected) => {
    if (meId !== null) store().setMe(voiceUser(meId));
    store().setUsers(discordList());
    expect(order()).toEqual(expected);
  });

  it.each([
    ["before sign-in", null, ["a", "A", "á", "a10", "a9", "b"]],
    ["with the own user first", "1", ["b", "a", "A", "á", "a10", "a9"]],
  ])("addUser one by one re-sorts %s", (_name, meId, expected) => {
    if (meId !== null) store().setMe(voiceUser(meId));
    for (const entry of discordList()) store().addUser(entry);
    expect(order()).toEqual(expected);
  });

  it("keeps Discord's order for equal names, and puts a newcomer last among equals", () => {
    store().setUsers([member("30", "Sam"), member("10", "Sam"), member("20", "Sam"), member("5", "Al")]);
    expect([...store().users.keys()]).toEqual(["5", "30", "10", "20"]);
    store().addUser(member("1", "Sam"));
    expect([...store().users.keys()]).toEqual(["5", "30", "10", "20", "1"]);
  });
});

describe("member changes", () => {
  beforeEach(() => {
    store().setUsers([member("1", "ann"), member("2", "bob"), member("3", "cat")]);
    store().setTalking("1", true);
    store().setTalking("2", true);
  });

  it("updateUser keeps a present member's place and turns its ring off; appends an absent one", () => {
    store().updateUser(member("2", "zed", { voice_state: { mute: true, deaf: false, self_mute: false, self_deaf: false, suppress: false } }));
    store().updateUser(member("9", "aaa"));
    expect([...store().users.values()].map((user) => [user.id, user.username, user.talking, user.muted])).toEqual([
      ["1", "ann", true, false],
      ["2", "zed", false, true],
      ["3", "cat", false, false],
      ["9", "aaa", false, false],
    ]);
  });

  it("addUser of a present member replaces its record and re-sorts; the others keep their rings", () => {
    store().addUser(member("1", "dan"));
    expect([...store().users.values()].map((user) => [user.id, user.talking])).toEqual([
      ["2", true],
      ["3", false],
      ["1", false],
    ]);
  });

  it("setUsers rebuilds every record, so every ring is off", () => {
    store().setUsers([member("1", "ann"), member("2", "bob")]);
    expect([...store().users.values()].map((user) => user.talking)).toEqual([false, false]);
  });
});

describe("observers", () => {
  it.each<[string, () => void]>([
    ["setTalking on an unknown id", () => store().setTalking("404", true)],
    ["setTalking to the value held", () => store().setTalking("1", false)],
    ["removeUser of an absent id", () => store().removeUser("404")],
    ["pushError of a text already held", () => store().pushError("denied")],
    ["resetErrors twice", () => (store().resetErrors(), store().resetErrors())],
    ["setCurrentChannel(null) with none set", () => store().setCurrentChannel(null)],
    ["setAppVisible(true) while visible", () => store().setAppVisible(true)],
  ])("are not told of %s, which changes nothing", (name, action) => {
    store().setUsers([member("1", "ann")]);
    store().pushError("denied");
    if (name === "resetErrors twice") store().resetErrors();
    const before = store();
    const observer = vi.fn();
    const unsubscribe = useAppStore.subscribe(observer);
    action();
    unsubscribe();
    expect(observer).not.toHaveBeenCalled();
    expect(store()).toBe(before);
  });

  it("are told once per real change, and the unchanged parts keep their identity", () => {
    store().setUsers([member("1", "ann")]);
    const before = store();
    const observer = vi.fn();
    const unsubscribe = useAppStore.subscribe(observer);
    store().setTalking("1", true);
    unsubscribe();
    expect(observer).toHaveBeenCalledTimes(1);
    expect(store().users).not.toBe(before.users);
    expect(store().discordErrors).toBe(before.discordErrors);
    expect(store().users.get("1")?.talking).toBe(true);
  });

  it("keeps the first insertion of an error text", () => {
    for (const text of ["b", "a", "b"]) store().pushError(text);
    expect([...store().discordErrors]).toEqual(["b", "a"]);
  });
});

describe("member records", () => {
  it("copies the fields in record order and leaves absent sources out", () => {
    const entry = member("7", "Nick", { volume: undefined });
    entry.user = { id: "7", username: "u", avatar: null, global_name: null };
    const record = createUserStateItem(entry);
    expect(Object.keys(record)).toEqual([
      "username",
      "globalUsername",
      "avatarHash",
      "muted",
      "deafened",
      "selfDeafened",
      "selfMuted",
      "suppressed",
      "talking",
      "id",
      "lastUpdate",
    ]);
    expect(record).toMatchObject({ username: "Nick", globalUsername: null, avatarHash: null, talking: false, lastUpdate: 0 });
  });

  it("writes a join-history entry as JSON with the seventeen fields, then event and timestamp", () => {
    const entry = member("7", "Nick", {
      voice_state: { mute: true, deaf: false, self_mute: true, self_deaf: false, suppress: true },
    });
    expect(JSON.stringify(createJoinHistoryLogUser(entry, "leave", 1700000000123))).toBe(
      '{"username":"Nick","globalUsername":"Global 7","avatarHash":"avatar7","avatarDecorationData":null,' +
        '"muted":true,"deafened":false,"selfDeafened":false,"selfMuted":true,"suppressed":true,"talking":false,' +
        '"id":"7","volume":100,"bot":false,"flags":0,"premium":0,"discriminator":"0","lastUpdate":0,' +
        '"event":"leave","timestamp":1700000000123}',
    );
  });
});
