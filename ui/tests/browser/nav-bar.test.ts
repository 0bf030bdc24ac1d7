import { createServer } from "node:http";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { crashReportingPagesDir, TELEMETRY_TOKEN } from "./build-pages";
import { FakeDiscordSession, frames, ME, readRows, voiceState } from "./fake-discord-session";
import { CommandError, Harness, type NodeCommandHandler } from "./harness";

// The overlay's title bar against the fake shell: the title rules, the
// alignment cycle, the logo and update button of a canary build, the keyboard,
// and the pin step in a build that sends usage events to a fake ingest.

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

const channelFrame = (type: number, name: string) => ({
  cmd: "GET_SELECTED_VOICE_CHANNEL",
  evt: null,
  data: { id: "500", name, type, voice_states: [voiceState(ME.id, "Me"), voiceState("2", "Ana")] },
});

/** The overlay signed in and in a channel of that type and name. */
async function overlayInChannel(type: number, name: string, onCommand?: NodeCommandHandler) {
  const discord = new FakeDiscordSession(onCommand);
  const overlay = await harness.openWindow("main", { onCommand: discord.onCommand });
  await overlay.page.getByText("Authorize Discord").waitFor();
  await discord.push(overlay.page, frames.ready(), frames.authenticated(), channelFrame(type, name));
  await overlay.page.waitForFunction(() => window.location.hash === "#/channel");
  return { ...overlay, discord };
}

/** What the bar shows: its title text and the tooltips of its visible buttons. */
function readBar(page: Page) {
  return page.evaluate(() => {
    const bar = document.querySelector("#root > div > div")!;
    const title = [...bar.querySelectorAll("span")].find((span) => span.checkVisibility());
    const buttons = [...bar.querySelectorAll("button")].filter((button) => button.checkVisibility());
    return {
      title: title?.textContent ?? null,
      buttons: buttons.map((button) => button.title || button.getAttribute("aria-label")),
      logo: bar.querySelector("img")!.getAttribute("src"),
    };
  });
}

/** The buttons of the bar from 200 px when no update waits, by tooltip. */
const ALL_BUTTONS = ["Right-aligned. Click to toggle.", "Enable pin", "Settings"];
const UPDATE_OFFER = { rid: 7, available: true, currentVersion: "0.6.2", version: "0.7.0", date: null, body: null };

describe("the title bar", () => {
  it.each([
    ["a group call", 3, "x", 420, "Private call", ALL_BUTTONS],
    ["a voice channel at 200 px", 2, "General", 200, "General", ALL_BUTTONS],
    ["a voice channel at 199 px", 2, "General", 199, null, []],
    ["a name with markup", 2, "<b>Lounge</b>", 420, "<b>Lounge</b>", ALL_BUTTONS],
  ])("in %s", async (_, type, name, width, title, buttons) => {
    const { page } = await overlayInChannel(type, name);
    await page.setViewportSize({ width, height: 600 });
    await expect.poll(() => readBar(page)).toEqual({ title, buttons, logo: "/img/32x32.png" });
    expect(await page.locator("#root b").count()).toBe(0);
  });

  it("shows the product name without a channel, at any width", async () => {
    const discord = new FakeDiscordSession();
    const { page } = await harness.openWindow("main", { onCommand: discord.onCommand });
    await page.setViewportSize({ width: 150, height: 600 });
    await expect.poll(() => readBar(page)).toEqual({ title: "Quillvane", buttons: [], logo: "/img/32x32.png" });
  });

  it.each([
    ["a release build shows the update button and its own logo", "Quillvane", "/img/32x32.png", ["Update", ...ALL_BUTTONS]],
    ["a canary build hides the update button and swaps the logo", "Quillvane Canary", "/img/32x32-canary.png", ALL_BUTTONS],
  ])("with an update waiting, %s", async (_, productName, logo, buttons) => {
    const { page, discord } = await overlayInChannel(2, "General", (cmd) => {
      if (cmd === "plugin:app|name") return productName;
      if (cmd === "plugin:updater|check") return UPDATE_OFFER;
      return undefined;
    });
    await expect.poll(() => discord.commands.filter(({ cmd }) => cmd === "plugin:updater|check").length).toBe(1);
    await expect.poll(() => readBar(page)).toEqual({ title: "General", buttons, logo });
    // Still so once everything the page asked for has long been answered.
    await page.waitForTimeout(300);
    expect(await readBar(page)).toEqual({ title: "General", buttons, logo });
  });

  it("cycles the alignment Right, Left, Center, Right, storing each and re-laying the rows", async () => {
    const { page, discord } = await overlayInChannel(2, "General");
    const alignmentButton = page.locator("button[title$='-aligned. Click to toggle.']");
    const storedHorizontal = () =>
      discord.commands
        .filter(({ cmd }) => cmd === "plugin:fs|write_text_file")
        .map(({ args }) => JSON.parse((args as { data: string }).data).horizontal)
        .at(-1);
    const ringLefts = async () => (await readRows(page)).map((row) => Math.round(row.ringLeft));

    expect(await alignmentButton.getAttribute("title")).toBe("Right-aligned. Click to toggle.");
    const seen: Array<{ title: string | null; stored: unknown; rings: number[] }> = [];
    for (const next of ["Left", "Center", "Right"]) {
      await alignmentButton.locator("svg").click();
      await expect.poll(() => alignmentButton.getAttribute("title")).toBe(`${next}-aligned. Click to toggle.`);
      await expect.poll(storedHorizontal).toBe(next.toLowerCase());
      seen.push({ title: await alignmentButton.getAttribute("title"), stored: storedHorizontal(), rings: await ringLefts() });
    }
    // The rows follow each step: left-aligned rings sit further left than right-aligned ones.
    expect(seen[0].rings[0]).toBeLessThan(seen[2].rings[0]);
    expect(new Set(seen.map((step) => step.rings.join()))).toHaveProperty("size", 3);
  });

  it("acts on Enter or Space only on the settings button", async () => {
    const { page, discord } = await overlayInChannel(2, "General");
    const sent = () => discord.commands.map(({ cmd }) => cmd).filter((cmd) => cmd === "toggle_pin" || cmd === "open_settings");
    for (const key of ["Enter", " "]) {
      await page.locator("button[title='Enable pin']").press(key);
      await page.locator("button[title$='-aligned. Click to toggle.']").press(key);
    }
    await page.waitForTimeout(200);
    expect(sent()).toEqual([]);
    expect(await page.locator("button[title$='-aligned. Click to toggle.']").getAttribute("title")).toBe("Right-aligned. Click to toggle.");
    await page.locator("button[title='Settings']").press("Enter");
    await page.locator("button[title='Settings']").press(" ");
    await expect.poll(sent).toEqual(["open_settings", "open_settings"]);
    expect(discord.commands.filter(({ cmd }) => cmd === "open_settings").map(({ args }) => args)).toEqual([{ update: false }, { update: false }]);
  });
});

/** The telemetry ingest the telemetry-carrying build sends to: records each uploaded line by data set. */
async function startIngest(port: number) {
  const lines: Array<{ dataset: string; line: string }> = [];
  const server = createServer((request, response) => {
    const cors = {
      "access-control-allow-origin": "*",
      "access-control-allow-methods": "POST",
      // A wildcard does not cover Authorization: name what the page asks for.
      "access-control-allow-headers": request.headers["access-control-request-headers"] ?? "",
    };
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      const dataset = /^\/v1\/datasets\/([^/]+)\/ingest$/.exec(request.url ?? "")?.[1];
      if (request.method === "POST" && dataset !== undefined && request.headers.authorization === `Bearer ${TELEMETRY_TOKEN}`) {
        for (const line of Buffer.concat(chunks).toString("utf8").split("\n")) lines.push({ dataset, line });
      }
      response.writeHead(request.method === "OPTIONS" ? 204 : 200, cors).end();
    });
  });
  await new Promise<void>((listening) => server.listen(port, "127.0.0.1", listening));
  return { lines, close: () => new Promise<void>((closed) => server.close(() => closed())) };
}

describe("the pin step in a build that sends usage events", () => {
  let telemetryHarness: Harness;
  let ingest: Awaited<ReturnType<typeof startIngest>>;

  beforeAll(async () => {
    telemetryHarness = await Harness.start(crashReportingPagesDir);
    ingest = await startIngest(inject("crashReportingPorts").services);
  });

  afterAll(async () => {
    await telemetryHarness?.stop();
    await ingest?.close();
  });

  it("pins in order: toggle, store, track, navigate; a refused toggle stores, tracks and navigates nothing", async () => {
    let refuse = true;
    const discord = new FakeDiscordSession((cmd) => (cmd === "toggle_pin" && refuse ? new CommandError("refused") : undefined));
    const { page } = await telemetryHarness.openWindow("main", { onCommand: discord.onCommand });
    await page.getByText("Authorize Discord").waitFor();
    const pinWrites = () =>
      discord.commands.filter(({ cmd, args }) => cmd === "plugin:fs|write_text_file" && (args as { data: string }).data.includes('"pin": true'));
    const pinEvents = () => ingest.lines.filter(({ line }) => line.includes('"pin"'));

    await page.locator("button[title='Enable pin'] svg").click();
    await expect.poll(() => discord.commands.filter(({ cmd }) => cmd === "toggle_pin").length).toBe(1);
    // Longer than the upload batch's one-second wait.
    await page.waitForTimeout(1500);
    expect(pinWrites()).toEqual([]);
    expect(pinEvents()).toEqual([]);
    expect(await page.evaluate(() => window.location.hash)).toBe("");

    refuse = false;
    await page.locator("button[title='Enable pin'] svg").click();
    await page.waitForFunction(() => window.location.hash === "#/channel");
    await expect.poll(() => pinWrites().length).toBeGreaterThan(0);
    await expect.poll(pinEvents, { timeout: 10_000 }).toEqual([{ dataset: "quillvane-prod", line: '{"event":"pin","status":1}' }]);
    // Pinned: the bar is gone.
    expect(await page.locator("button[title='Enable pin']").count()).toBe(0);
  });
});
