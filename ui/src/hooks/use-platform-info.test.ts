import { describe, expect, it } from "vitest";
import { canaryVersionToCommit } from "./use-platform-info";

describe("canaryVersionToCommit", () => {
  it.each([
    ["0.6.3-canary.4f2a9c1", "4f2a9c1"],
    ["0.6.3-canary.4f2a9c1.extra", "4f2a9c1"],
    ["0.6.3-canary", undefined],
    ["0.6.3-", undefined],
    ["0.6.2", undefined],
    ["", undefined],
  ])("%j gives %j", (version, commit) => {
    expect(canaryVersionToCommit(version)).toBe(commit);
  });
});
