import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CONFIG_PATH, FakeDiscordSession } from "./fake-discord-session";
import { Harness } from "./harness";

// The page's start-up and root: held until the configuration is read, routes,
// the console banner, the border that follows the pin state, suppressed browser features.

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

function rootContainer(page: Page) {
  return page.locator("#root > div");
}

function borderOf(page: Page): Promise<string> {
  return rootContainer(page).evaluate((element) => {
    const style = getComputedStyle(element);
    return `${style.borderTopWidth} ${style.borderTopStyle} ${style.borderTopColor}`;
  });
}

describe("page start-up", () => {
  it("renders nothing and connects nowhere until the configuration has been read", async () => {
    let releaseConfig: (text: string) => void = () => {};
    const configRead = new Promise<string>((resolve) => (releaseConfig = resolve));
    const discord = new FakeDiscordSession((cmd) => (cmd === "plugin:fs|read_text_file" ? configRead : undefined));
    const { page } = await harness.openWindow("main", { onCommand: discord.onCommand });

    await page.waitForLoadState("load");
    await expect.poll(() => discord.commands.map((command) => command.cmd)).toContain("plugin:fs|read_text_file");
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => document.getElementById("root")!.childNodes.length)).toBe(0);
    const sent = discord.commands.map((command) => command.cmd);
    expect(sent).not.toContain("plugin:websocket|connect");
    expect(sent).not.toContain("get_pin");

    releaseConfig('{ "showOwnUser": false }');
    await page.getByText("Authorize Discord").waitFor();
    await expect.poll(() => discord.commands.map((command) => command.cmd)).toContain("plugin:websocket|connect");
  });

  it.each([
    ["main", "/", "%cQuillvane  Window"],
    ["settings", "/#settings", "%cQuillvane #settings Window"],
    ["settings", "/#/settings", "%cQuillvane #/settings Window"],
  ] as const)("the %s window at %s shows its route and writes its banner", async (label, path, banner) => {
    const discord = new FakeDiscordSession();
    const appWindow = await harness.openWindow(label, { onCommand: discord.onCommand, path });
    await rootContainer(appWindow.page).waitFor();

    expect(appWindow.log.filter((line) => line.startsWith("log: %cQuillvane"))).toEqual([
      `log: ${banner} font-size: 20px; color: #00dffd`,
    ]);
    if (label === "main") {
      await appWindow.page.getByText("Authorize Discord").waitFor();
      expect(discord.channelId).not.toBeNull();
    } else {
      // The settings window has no Discord client and shows its own view, none of the overlay's.
      await expect.poll(() => discord.commands.map((command) => command.cmd)).toContain("get_pin");
      await appWindow.page.getByRole("tab", { name: "General" }).waitFor();
      expect(await appWindow.page.getByText("Authorize Discord").count()).toBe(0);
      expect(discord.commands.map((command) => command.cmd)).not.toContain("plugin:websocket|connect");
    }
  });
});

describe("the root container", () => {
  it("has its border only while unpinned, learns the pin state at start and stores each change", async () => {
    const discord = new FakeDiscordSession();
    const { page } = await harness.openWindow("main", {
      setup: (fake) => {
        fake.pin = true;
      },
      onCommand: discord.onCommand,
    });
    await page.getByText("Authorize Discord").waitFor();
    await expect.poll(() => borderOf(page)).toMatch(/^0px /);
    expect(await rootContainer(page).evaluate((element) => getComputedStyle(element).color)).toBe("rgb(255, 255, 255)");

    await page.evaluate(() => window.__QUILLVANE__!.invoke("toggle_pin"));
    await expect.poll(() => borderOf(page)).toBe("1px solid rgb(82, 82, 91)");
    await expect
      .poll(() => page.evaluate((path) => window.__FAKE_BRIDGE__!.files.get(path), CONFIG_PATH))
      .toContain('"pin": false');

    await page.evaluate(() => window.__QUILLVANE__!.invoke("toggle_pin"));
    await expect.poll(() => borderOf(page)).toMatch(/^0px /);
    await expect
      .poll(() => page.evaluate((path) => window.__FAKE_BRIDGE__!.files.get(path), CONFIG_PATH))
      .toContain('"pin": true');
  });

  it("opens no context menu and keeps Backspace on the body from navigating, but not in a text field", async () => {
    const { page } = await harness.openWindow("main", { onCommand: new FakeDiscordSession().onCommand });
    await page.getByText("Authorize Discord").waitFor();
    const cancelled = await page.evaluate(() => {
      const input = document.body.appendChild(document.createElement("input"));
      const backspace = () => new KeyboardEvent("keydown", { key: "Backspace", bubbles: true, cancelable: true });
      const menu = () => new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      return {
        menuOnText: !document.querySelector("h1")!.dispatchEvent(menu()),
        menuOnBody: !document.body.dispatchEvent(menu()),
        backspaceOnBody: !document.body.dispatchEvent(backspace()),
        backspaceInField: !input.dispatchEvent(backspace()),
      };
    });
    expect(cancelled).toEqual({ menuOnText: true, menuOnBody: true, backspaceOnBody: true, backspaceInField: false });
  });
});
