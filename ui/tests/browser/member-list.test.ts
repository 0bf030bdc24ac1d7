import { readFile } from "node:fs/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeDiscordSession, frames, ME, readRows, voiceState } from "./fake-discord-session";
import { Harness } from "./harness";

// The overlay's member list fed by Discord's frames through the fake shell.

const SPEAKING = "rgb(34, 197, 94)";
const SILENT = "rgb(39, 39, 42)";
const AVATAR_HOST = "https://cdn.discordapp.com";

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
  // Discord's avatar host, answered here: a hash with "missing" in it has no picture.
  const picture = await readFile(new URL("../../public/img/icon.png", import.meta.url));
  await harness.context.route(`${AVATAR_HOST}/**`, (route) =>
    route.request().url().includes("missing")
      ? route.fulfill({ status: 404 })
      : route.fulfill({ status: 200, contentType: "image/jpeg", body: picture }),
  );
});

afterAll(async () => {
  await harness?.stop();
});

async function signedInOverlay(members: ReturnType<typeof voiceState>[]) {
  const discord = new FakeDiscordSession();
  const overlay = await harness.openWindow("main", { onCommand: discord.onCommand });
  await discord.signIn(overlay.page, members);
  await expect.poll(async () => (await readRows(overlay.page)).length).toBe(members.length);
  return { ...overlay, discord };
}

describe("the member list", () => {
  it("lights a member's ring while the member speaks", async () => {
    const { page, discord } = await signedInOverlay([voiceState(ME.id, "Me"), voiceState("2", "Ana")]);
    const ringOf = async (name: string) => (await readRows(page)).find((row) => row.name === name)?.ring;
    expect(await ringOf("Ana")).toBe(SILENT);

    await discord.push(page, frames.speaking("2", true));
    await expect.poll(() => ringOf("Ana")).toBe(SPEAKING);
    expect(await ringOf("Me")).toBe(SILENT);

    await discord.push(page, frames.speaking("2", false));
    await expect.poll(() => ringOf("Ana")).toBe(SILENT);
  });

  it("redraws a speaking member's row for a voice-state change, whose new record is silent until the next start", async () => {
    const { page, discord } = await signedInOverlay([voiceState(ME.id, "Me"), voiceState("2", "Ana")]);
    const rowOf = async (name: string) => (await readRows(page)).find((row) => row.name === name);
    const muteIcons = async () => (await rowOf("Ana"))?.pill?.icons.map((icon) => icon.icon);
    await discord.push(page, frames.speaking("2", true));
    await expect.poll(async () => (await rowOf("Ana"))?.ring).toBe(SPEAKING);

    await discord.push(page, frames.voiceStateUpdate(voiceState("2", "Ana", null, { self_mute: true })));
    await expect.poll(muteIcons).toEqual(["mic-off"]);
    expect((await rowOf("Ana"))?.ring).toBe(SILENT);

    await discord.push(page, frames.speaking("2", true));
    await expect.poll(async () => (await rowOf("Ana"))?.ring).toBe(SPEAKING);
    expect(await muteIcons()).toEqual(["mic-off"]);

    // A later redraw of the row (unmuted) keeps the ring the store says.
    await discord.push(page, frames.speaking("2", false), frames.voiceStateUpdate(voiceState("2", "Ana")), frames.speaking("2", true));
    await expect.poll(muteIcons).toEqual([]);
    await expect.poll(async () => (await rowOf("Ana"))?.ring).toBe(SPEAKING);
    expect((await rowOf("Me"))?.ring).toBe(SILENT);
  });

  it("filters at once on a configuration update that shows only speaking members and hides the own one", async () => {
    const { page, discord } = await signedInOverlay([
      voiceState(ME.id, "Me"),
      voiceState("2", "Ana"),
      voiceState("3", "Bo"),
    ]);
    await discord.push(page, frames.speaking(ME.id, true), frames.speaking("2", true));
    const names = async () => (await readRows(page)).map((row) => row.name);
    await expect.poll(async () => (await names()).sort()).toEqual(["Ana", "Bo", "Me"]);

    await page.evaluate(() =>
      window.__QUILLVANE__!.invoke("plugin:event|emit", {
        event: "config_update",
        payload: { pin: false, horizontal: "right", vertical: "bottom", telemetry: true, joinHistoryNotifications: false, showOnlyTalkingUsers: true, showOwnUser: false },
      }),
    );
    await expect.poll(names).toEqual(["Ana"]);

    await discord.push(page, frames.speaking("3", true), frames.speaking("2", false));
    await expect.poll(names).toEqual(["Bo"]);
  });

  it("shows Discord's picture by URL-encoded id and hash, and the default picture when there is none or it fails", async () => {
    const { page } = await signedInOverlay([
      voiceState("2", "Ana", "a/b c"),
      voiceState("3", "Bo", "missing"),
      voiceState("4", "Cy", null),
    ]);
    const avatars = async () => Object.fromEntries((await readRows(page)).map((row) => [row.name, row.avatar]));
    await expect.poll(avatars).toEqual({
      Ana: `${AVATAR_HOST}/avatars/2/a%2Fb%20c.jpg`,
      Bo: `${harness.origin}/img/default.png`,
      Cy: `${harness.origin}/img/default.png`,
    });
    const loaded = await page.evaluate(() => [...document.querySelectorAll("img[alt=avatar]")].map((image) => (image as HTMLImageElement).naturalWidth > 0));
    expect(loaded).toEqual([true, true, true]);
  });

  it("cuts a list longer than the window off at its bottom edge, and nothing scrolls it into view", async () => {
    const members = Array.from({ length: 25 }, (_, index) => voiceState(String(index + 2), `Member ${index + 2}`));
    const { page } = await signedInOverlay(members);
    const layout = await page.evaluate(() => {
      const rings = document.querySelectorAll('[data-slot="ring"]');
      const last = rings[rings.length - 1].parentElement!;
      last.scrollIntoView();
      window.scrollTo(0, 10_000);
      return {
        windowHeight: window.innerHeight,
        documentHeight: document.documentElement.scrollHeight,
        scrolled: window.scrollY,
        lastRowTop: last.getBoundingClientRect().top,
      };
    });
    expect(layout.documentHeight).toBe(layout.windowHeight);
    expect(layout.scrolled).toBe(0);
    expect(layout.lastRowTop).toBeGreaterThan(layout.windowHeight);
  });

  it("shows a member's name as text, never as markup", async () => {
    const name = "<img src=x onerror=alert(1)>";
    const { page, log } = await signedInOverlay([voiceState("2", name)]);
    expect((await readRows(page)).map((row) => row.name)).toEqual([name]);
    expect(await page.locator('img[src="x"]').count()).toBe(0);
    expect(log.filter((line) => line.includes("http 404: /x"))).toEqual([]);
  });
});
