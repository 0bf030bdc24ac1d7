import { describe, expect, it } from "vitest";
import type { QuillvaneUser } from "../store";
import { listedMembers } from "./listed-members";

const member = (id: string, talking: boolean): QuillvaneUser => ({ id, username: `member ${id}`, talking, lastUpdate: 0 });
// The own user "1" is silent, "2" speaks, "3" is silent; the store's order is kept.
const USERS = [member("3", false), member("1", false), member("2", true)];

describe("listedMembers", () => {
  it.each([
    ["everyone by default", "1", false, true, ["3", "1", "2"]],
    ["without the own user", "1", false, false, ["3", "2"]],
    ["only speaking members", "1", true, true, ["2"]],
    ["nobody counts as own before sign-in", null, false, false, ["3", "1", "2"]],
  ] as const)("%s", (_, ownId, showOnlyTalkingUsers, showOwnUser, expected) => {
    expect(listedMembers(USERS, { ownId, showOnlyTalkingUsers, showOwnUser }).map((user) => user.id)).toEqual(expected);
  });

  it("lists the own user while speaking only when the own user is shown", () => {
    const speaking = [member("1", true), member("2", true)];
    const ids = (showOwnUser: boolean) =>
      listedMembers(speaking, { ownId: "1", showOnlyTalkingUsers: true, showOwnUser }).map((user) => user.id);
    expect(ids(true)).toEqual(["1", "2"]);
    expect(ids(false)).toEqual(["2"]);
  });
});
