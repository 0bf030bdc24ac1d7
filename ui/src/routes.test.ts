import { describe, expect, it } from "vitest";
import { isSettingsHash, routeOfHash } from "./routes";

describe("routes of a location hash", () => {
  it.each([
    ["", "/", false],
    ["#", "/", false],
    ["#/", "/", false],
    ["#/channel", "/channel", false],
    ["#settings", "/settings", true],
    ["#/settings", "/settings", true],
    ["#/error", "/error", false],
  ])("%j is the route %s (settings: %s)", (hash, route, settings) => {
    expect(routeOfHash(hash)).toBe(route);
    expect(isSettingsHash(hash)).toBe(settings);
  });
});
