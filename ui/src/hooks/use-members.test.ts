import { describe, expect, it } from "vitest";
import type { QuillvaneUser } from "../store";
import { differOnlyInTalking } from "./use-members";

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
