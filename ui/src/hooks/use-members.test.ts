import { describe, expect, it } from "vitest";
import type { QuillvaneUser } from "../store";
import { differOnlyInTalking, MembersShown } from "./use-members";

const ana: QuillvaneUser = { username: "Ana", id: "1", talking: false, muted: false, lastUpdate: 0 };
const bo: QuillvaneUser = { username: "Bo", id: "2", talking: false, muted: false, lastUpdate: 0 };
const map = (...records: QuillvaneUser[]) => new Map(records.map((record) => [record.id, record]));

describe("differOnlyInTalking", () => {
  it.each<[string, Map<string, QuillvaneUser>, boolean]>([
    ["the same records", map(ana, bo), true],
    ["a member started speaking", map({ ...ana, talking: true }, bo), true],
    ["a member was muted", map({ ...ana, muted: true }, bo), false],
    ["a member was muted while speaking", map({ ...ana, muted: true, talking: true }, bo), false],
    ["a record gained a field", map({ ...ana, selfMuted: false }, bo), false],
    ["the order changed", map(bo, ana), false],
    ["a member left", map(ana), false],
    ["a member joined", map(ana, bo, { ...bo, id: "3" }), false],
  ])("%s", (_, next, expected) => {
    expect(differOnlyInTalking(map(ana, bo), next)).toBe(expected);
  });
});

describe("MembersShown", () => {
  it("keeps the map shown through speaking changes and takes the first other change", () => {
    const members = new MembersShown();
    const first = map(ana, bo);
    expect(members.pick(first, false)).toBe(first);
    // Each speaking event copies one record of the store's latest map.
    const anaSpeaks = map({ ...ana, talking: true }, bo);
    const boSpeaks = map(anaSpeaks.get("1")!, { ...bo, talking: true });
    const anaStops = map(ana, boSpeaks.get("2")!);
    for (const next of [anaSpeaks, boSpeaks, anaStops, anaStops]) expect(members.pick(next, false)).toBe(first);
    const boMuted = map(ana, { ...bo, talking: true, muted: true });
    expect(members.pick(boMuted, false)).toBe(boMuted);
    const boStops = map(ana, { ...bo, muted: true });
    expect(members.pick(boStops, false)).toBe(boMuted);
    // A list that follows speaking shows each map as it comes.
    expect(members.pick(boStops, true)).toBe(boStops);
    const anaSpeaksAgain = map({ ...ana, talking: true }, boStops.get("2")!);
    expect(members.pick(anaSpeaksAgain, true)).toBe(anaSpeaksAgain);
    expect(members.pick(map(ana, boStops.get("2")!), false)).toBe(anaSpeaksAgain);
  });
});
