import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { distanceInWords } from "./relative-date";

// The table's bounds between its rows; the settings window's browser tests read
// the common distances through the General pane. The Berlin time zone gives a
// daylight-saving change to measure across.

const zoneBefore = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Europe/Berlin";
});
afterAll(() => {
  process.env.TZ = zoneBefore;
});

const NOW = new Date("2024-01-15T12:00:00Z");
const at = (offsetMs: number) => new Date(NOW.getTime() + offsetMs);
const MINUTE = 60_000;

describe("distanceInWords", () => {
  it.each([
    ["89 s", at(89_000), "1 minute"],
    ["44 min 29 s", at(44 * MINUTE + 29_000), "44 minutes"],
    ["89 min 29 s", at(89 * MINUTE + 29_000), "about 1 hour"],
    ["89 min 30 s", at(89 * MINUTE + 30_000), "about 2 hours"],
    ["23 h 59 min", at(1439 * MINUTE), "about 24 hours"],
    ["41 h 59 min", at(2519 * MINUTE), "1 day"],
    ["42 h", at(2520 * MINUTE), "2 days"],
    ["29 d 23 h", at(43140 * MINUTE), "30 days"],
    ["30 d", at(43200 * MINUTE), "about 1 month"],
    ["45 d", at(64800 * MINUTE), "about 2 months"],
    ["5 months", new Date("2024-06-15T12:00:00Z"), "5 months"],
    ["11 months 29 days", new Date("2025-01-14T12:00:00Z"), "12 months"],
    ["17 months", new Date("2025-06-15T12:00:00Z"), "over 1 year"],
    ["26 months", new Date("2026-03-15T12:00:00Z"), "about 2 years"],
    ["-3 years", new Date("2021-01-15T12:00:00Z"), "about 3 years"],
  ])("%s away reads %j", (_, instant, text) => {
    expect(distanceInWords(instant, NOW)).toBe(text);
  });

  it("gives the size of a distance that runs backwards in local clock time after the clocks went back", () => {
    // 2024-10-27 03:00 CEST falls back to 02:00 CET: 02:40 CEST to 02:24 CET is -16 clock minutes.
    expect(distanceInWords(new Date("2024-10-27T01:24:00Z"), new Date("2024-10-27T00:40:00Z"))).toBe("16 minutes");
  });

  it("reads ISO 8601 text and gives none for a text that is no date", () => {
    expect(distanceInWords("2024-01-22T12:00:00.000Z", NOW)).toBe("7 days");
    expect(distanceInWords("not a date", NOW)).toBeNull();
    expect(distanceInWords("", NOW)).toBeNull();
  });
});
