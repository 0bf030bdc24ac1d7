import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pagesDir, uiDir } from "./build-pages";
import { readRows } from "./fake-discord-session";
import { Harness } from "./harness";

// One member row per mute and deafen combination, drawn by the real channel view
// on a bare page, at the two sides of the 200 px breakpoint.

const RED = "rgb(220, 38, 38)";
const GREY_ICON = "rgb(163, 163, 163)";
const GREY_TEXT = "rgb(161, 161, 170)";
const WHITE = "rgb(255, 255, 255)";
const BADGE_BACKGROUND = "rgba(0, 0, 0, 0.8)";
const NO_BACKGROUND = "rgba(0, 0, 0, 0)";

interface Flags {
  muted?: boolean;
  deafened?: boolean;
  selfMuted?: boolean;
  selfDeafened?: boolean;
}

/** Flags, then the badge's icon and fill, the pill's text colour and its icons. */
const CASES: Array<[string, Flags, [string, string] | null, string, Array<[string, string]>]> = [
  ["none", {}, null, WHITE, []],
  ["self mute", { selfMuted: true }, ["mic-off", GREY_ICON], GREY_TEXT, [["mic-off", GREY_TEXT]]],
  ["self deafen", { selfDeafened: true }, ["headphones-off", GREY_ICON], WHITE, [["headphones-off", WHITE]]],
  [
    "self mute and deafen",
    { selfMuted: true, selfDeafened: true },
    ["headphones-off", GREY_ICON],
    GREY_TEXT,
    [["mic-off", GREY_TEXT], ["headphones-off", GREY_TEXT]],
  ],
  ["server mute", { muted: true }, ["mic-off", RED], GREY_TEXT, [["mic-off", RED]]],
  [
    "server mute, self deafen",
    { muted: true, selfDeafened: true },
    ["mic-off", RED],
    GREY_TEXT,
    [["mic-off", RED], ["headphones-off", GREY_TEXT]],
  ],
  [
    "server deafen, self mute",
    { deafened: true, selfMuted: true },
    ["headphones-off", RED],
    GREY_TEXT,
    [["mic-off", GREY_TEXT], ["headphones-off", RED]],
  ],
  ["server deafen and mute", { deafened: true, muted: true }, ["headphones-off", RED], GREY_TEXT, [["mic-off", RED], ["headphones-off", RED]]],
];

const MEMBERS = CASES.map(([name, flags], index) => ({
  id: String(index + 1),
  username: name,
  avatarHash: null,
  talking: false,
  lastUpdate: 0,
  muted: false,
  deafened: false,
  selfMuted: false,
  selfDeafened: false,
  ...flags,
}));

let harness: Harness;
let page: Page;

beforeAll(async () => {
  process.env.QUILLVANE_FAKE_BRIDGE = fileURLToPath(new URL("./fake-bridge/index.ts", import.meta.url));
  await build({
    root: fileURLToPath(new URL("./member-rows-page", import.meta.url)),
    configFile: `${uiDir}/vite.config.ts`,
    base: "/member-rows-page/",
    logLevel: "warn",
    build: { outDir: `${pagesDir}/member-rows-page`, emptyOutDir: true },
  });
  harness = await Harness.start();
  page = await harness.context.newPage();
  await page.goto(`${harness.origin}/member-rows-page/index.html`);
  await page.waitForFunction(() => "showMembers" in window);
});

afterAll(async () => {
  await harness?.stop();
});

async function showAt(width: number, alignDirection: string) {
  await page.setViewportSize({ width, height: 600 });
  await page.evaluate(({ alignDirection, members }) => {
    (window as unknown as { showMembers(align: string, list: unknown[]): void }).showMembers(alignDirection, members);
  }, { alignDirection, members: MEMBERS });
  await expect.poll(async () => (await readRows(page)).length).toBe(MEMBERS.length);
  return readRows(page);
}

describe("a member row's badge and name pill", () => {
  it.each(["left", "right"])("%s: badges below 200 px, name pills from 200 px, with the state's icons and colours", async (alignDirection) => {
    const compact = await showAt(199, alignDirection);
    const wide = await showAt(200, alignDirection);
    CASES.forEach(([name, flags, badge, pillColour, pillIcons], index) => {
      const anyFlag = Object.values(flags).some(Boolean);
      expect({ name, ...compact[index]!.badge }).toEqual({
        name,
        shown: true,
        background: anyFlag ? BADGE_BACKGROUND : NO_BACKGROUND,
        icon: badge?.[0] ?? null,
        fill: badge?.[1] ?? null,
      });
      expect({ name, shown: compact[index]!.pill!.shown }).toEqual({ name, shown: false });

      expect({ name, shown: wide[index]!.badge.shown }).toEqual({ name, shown: false });
      expect({ name, ...wide[index]!.pill! }).toEqual({
        name,
        shown: true,
        colour: pillColour,
        icons: pillIcons.map(([icon, fill]) => ({ icon, fill })),
      });
      // "right" mirrors the row: the avatar at the right edge, the pill to its left.
      const row = wide[index]!;
      if (alignDirection === "right") expect(row.pillLeft!).toBeLessThan(row.ringLeft);
      else expect(row.pillLeft!).toBeGreaterThan(row.ringLeft);
    });
  });

  it.each([199, 200])("center at %i px: badges and no name pills", async (width) => {
    const rows = await showAt(width, "center");
    CASES.forEach(([name, , badge], index) => {
      const row = rows[index]!;
      expect({ name, shown: row.badge.shown, icon: row.badge.icon, fill: row.badge.fill, pill: row.pill }).toEqual({
        name,
        shown: true,
        icon: badge?.[0] ?? null,
        fill: badge?.[1] ?? null,
        pill: null,
      });
    });
  });
});
