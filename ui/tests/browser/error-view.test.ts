import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeDiscordSession, frames } from "./fake-discord-session";
import { Harness } from "./harness";

// The error view: Discord's messages, the advice text, the window held at
// 400 x 600 while it shows, and the user's size given back before any exit.

/** The overlay's outer size in physical pixels before the error view: 300 x 200 logical at scale 1.25. */
const USER_SIZE = { width: 375, height: 250 };
const ERROR_SIZE = { Logical: { width: 400, height: 600 } };
const RESTORED = { Physical: USER_SIZE };

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

/** The window commands and the exit, in the order the page sent them. */
function windowCommands(discord: FakeDiscordSession) {
  return discord.commands
    .filter((command) => command.cmd === "plugin:window|set_size" || command.cmd === "plugin:process|exit")
    .map((command) => (command.cmd === "plugin:process|exit" ? "exit" : (command.args as { value: unknown }).value));
}

function messages(page: Page): Promise<string[]> {
  return page.locator("h1 ~ div > p").allTextContents();
}

async function overlay() {
  const discord = new FakeDiscordSession((cmd) => (cmd === "plugin:window|outer_size" ? USER_SIZE : undefined));
  const { page } = await harness.openWindow("main", { onCommand: discord.onCommand });
  return { page, discord };
}

describe("the error view", () => {
  it("lists each Discord error once in push order, resizes the window, and gives the size back on leaving", async () => {
    const { page, discord } = await overlay();
    await discord.push(page, frames.ready(), frames.authenticateFailed("A"), frames.authenticateFailed("B"), frames.authenticateFailed("A"));
    await page.getByText("Error Connecting to Discord").waitFor();
    await expect.poll(() => messages(page)).toEqual(["A", "B"]);
    await expect.poll(() => windowCommands(discord)).toEqual([ERROR_SIZE]);

    await page.getByRole("link", { name: "Connect to Discord" }).click();
    await page.getByText("Authorize Discord").waitFor();
    expect(await page.evaluate(() => window.location.hash)).toBe("#/");
    await expect.poll(() => windowCommands(discord)).toEqual([ERROR_SIZE, RESTORED]);
    // Only the error view's own resize is marked temporary, so the shell never
    // remembers it as the user's overlay size.
    const temporary = discord.commands
      .filter((command) => command.cmd === "plugin:window|set_size")
      .map((command) => (command.args as { temporary?: boolean }).temporary === true);
    expect(temporary).toEqual([true, false]);

    // The authorise view emptied the list: a later visit shows only what came after.
    await discord.push(page, frames.authenticateFailed("C"));
    await page.getByText("Error Connecting to Discord").waitFor();
    await expect.poll(() => messages(page)).toEqual(["C"]);
  });

  it("shows the advice text when Discord cannot be reached, and unpins the overlay", async () => {
    const discord = new FakeDiscordSession();
    const { page } = await harness.openWindow("main", {
      setup: (fake) => {
        fake.handlers.set("plugin:websocket|connect", () => {
          throw "IO error: Connection refused (os error 111)";
        });
      },
      onCommand: discord.onCommand,
    });
    await page.getByText("Please try restarting discord then try again").waitFor();
    expect(await messages(page)).toEqual([]);
    await expect.poll(() => discord.commands.filter((command) => command.cmd === "set_pin").map((command) => command.args)).toEqual([
      { value: false },
    ]);
  });

  it("gives the user's size back before quitting, so the exit does not save the error view's size", async () => {
    const { page, discord } = await overlay();
    await discord.push(page, frames.ready(), frames.authenticateFailed("A"));
    await expect.poll(() => windowCommands(discord)).toEqual([ERROR_SIZE]);

    await page.getByRole("button", { name: "Quit Quillvane" }).click();
    await expect.poll(() => windowCommands(discord)).toEqual([ERROR_SIZE, RESTORED, "exit"]);
    expect(discord.commands.find((command) => command.cmd === "plugin:process|exit")?.args).toEqual({ code: 0 });
  });

  it("gives the user's size back when the page is reloaded while it shows", async () => {
    const discord = new FakeDiscordSession();
    const { page } = await harness.openWindow("main", {
      // Resizes are logged in the page's session storage, which outlives the reload
      // that would lose a command still on its way out of the unloading page.
      setup: (fake) => {
        fake.handlers.set("plugin:window|outer_size", () => ({ width: 375, height: 250 }));
        fake.handlers.set("plugin:window|set_size", (args) => {
          const sizes: unknown[] = JSON.parse(sessionStorage.getItem("sizes") ?? "[]");
          sizes.push((args as { value: unknown }).value);
          sessionStorage.setItem("sizes", JSON.stringify(sizes));
          return null;
        });
      },
      onCommand: discord.onCommand,
    });
    const sizes = () => page.evaluate(() => JSON.parse(sessionStorage.getItem("sizes") ?? "[]") as unknown[]);
    await discord.push(page, frames.ready(), frames.authenticateFailed("A"));
    await expect.poll(sizes).toEqual([ERROR_SIZE]);

    // The reloaded page opens on the same route and takes the error view's size again.
    await page.reload();
    await page.getByText("Please try restarting discord then try again").waitFor();
    await expect.poll(sizes).toEqual([ERROR_SIZE, RESTORED, ERROR_SIZE]);
  });
});
