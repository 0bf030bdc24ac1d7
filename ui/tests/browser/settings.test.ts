import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { FAKE_CONFIG_DIR } from "./fake-bridge/control";
import { FakeDiscordSession } from "./fake-discord-session";
import { CommandError, Harness, type NodeCommandHandler } from "./harness";

// The settings window's General pane against the fake shell: the account as the
// overlay stored it, the token's expiry in words, log out, quit, the developer
// buttons and the application information.

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

const USER = { id: "80351110224678912", username: "nelly", global_name: "Nelly", avatar: null };

/** Local storage as the overlay's sign-in leaves it (both windows share it); opens no page of the app. */
async function seedStorage(entries: Record<string, string>): Promise<void> {
  const page = await harness.context.newPage();
  await page.goto(`${harness.origin}/img/default.png`);
  await page.evaluate((values) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, entries);
  await page.close();
}

beforeEach(async () => {
  await seedStorage({});
});

async function openSettings(options: { onCommand?: NodeCommandHandler; beforeLoad?: (page: Page) => Promise<void> } = {}) {
  const session = new FakeDiscordSession(options.onCommand);
  const settings = await harness.openWindow("settings", { onCommand: session.onCommand, beforeLoad: options.beforeLoad });
  await settings.page.getByRole("tab", { name: "General" }).waitFor();
  return { settings, commands: session.commands };
}

/** Builds the General pane anew, as selecting its tab does. */
async function rebuildGeneralPane(page: Page): Promise<void> {
  await page.getByRole("tab", { name: "Join History" }).click();
  await page.getByRole("tab", { name: "General" }).click();
}

const expiryLine = (page: Page) => page.locator("p", { hasText: "Token Expires" });

describe("the General pane", () => {
  it("shows the stored account, the platform line and the version link", async () => {
    await seedStorage({ user_data: JSON.stringify(USER), discord_access_token_expiry: "2999-01-01T00:00:00.000Z" });
    const { settings } = await openSettings();
    const { page } = settings;

    await page.getByText(`Nelly (${USER.id})`).waitFor();
    // The avatar hash is null: the image fails and the letter stands in.
    await expect.poll(() => page.getByText("U", { exact: true }).isVisible()).toBe(true);
    expect(await page.getByRole("button", { name: "Logout" }).isEnabled()).toBe(true);
    await expect.poll(() => page.getByText("OS linux 6.1.0 x86_64").count()).toBe(1);
    expect(await page.getByText("Runtime 1.0.0").count()).toBe(1);
    const version = page.getByRole("link", { name: "0.6.2" });
    expect(await version.getAttribute("href")).toBe("https://github.com/quillvane/quillvane/releases/tag/v0.6.2");
    expect(await version.getAttribute("target")).toBe("_blank");
    expect(await page.getByRole("link", { name: "github repo" }).getAttribute("target")).toBe("_blank");
    expect(await page.locator('img[alt="avatar"]').count()).toBe(0);
    expect(settings.log.filter((line) => line.startsWith("pageerror"))).toEqual([]);
  });

  it("reads the token's remaining time in words, measured in local clock time", async () => {
    const now = new Date("2024-03-30T12:00:00Z");
    const { settings } = await openSettings({
      beforeLoad: async (page) => {
        const cdp = await page.context().newCDPSession(page);
        await cdp.send("Emulation.setTimezoneOverride", { timezoneId: "Europe/Berlin" });
        await page.clock.setFixedTime(now);
      },
    });
    const { page } = settings;
    const second = 1000;
    const minute = 60 * second;
    const day = 24 * 60 * minute;
    const cases: Array<[string, number | string, string]> = [
      ["29 s", 29 * second, "less than a minute"],
      ["30 s", 30 * second, "1 minute"],
      ["90 s", 90 * second, "2 minutes"],
      ["44.5 min", 44.5 * minute, "about 1 hour"],
      ["7 d", 7 * day, "7 days"],
      ["-3 d", -3 * day, "3 days"],
      ["13 months", "2025-04-30T12:00:00.000Z", "about 1 year"],
      ["21 months", "2025-12-30T12:00:00.000Z", "almost 2 years"],
      // The clocks go forward at 02:00 on 31 March: 23 h of real time are a whole clock day.
      ["23 h across the change", 23 * 60 * minute, "1 day"],
    ];
    const read: string[] = [];
    for (const [, distance, expected] of cases) {
      const expiry = typeof distance === "string" ? distance : new Date(now.getTime() + distance).toISOString();
      await page.evaluate((value) => localStorage.setItem("discord_access_token_expiry", value), expiry);
      await rebuildGeneralPane(page);
      read.push((await expiryLine(page).textContent()) ?? "");
      expect(read.at(-1)).toBe(`Token Expires ${expected}`);
    }
    expect(read).toHaveLength(cases.length);
  });

  it("takes no user from a damaged user_data and follows the other window's sign-in", async () => {
    await seedStorage({ user_data: "{not json", discord_access_token_expiry: "soon" });
    const { settings } = await openSettings();
    const { page } = settings;

    await page.getByText("Please Login to use Quillvane").waitFor();
    expect(await page.getByRole("button", { name: "Logout" }).isDisabled()).toBe(true);
    // An expiry that is no date gives no distance.
    expect(await expiryLine(page).textContent()).toBe("Token Expires ");

    const overlay = await harness.context.newPage();
    await overlay.goto(`${harness.origin}/img/default.png`);
    await overlay.evaluate((user) => {
      localStorage.setItem("user_data", "[damaged");
      localStorage.setItem("user_data", JSON.stringify(user));
      localStorage.setItem("discord_access_token_expiry", new Date(Date.now() + 7 * 86_400_000).toISOString());
    }, USER);
    await page.getByText(`Nelly (${USER.id})`).waitFor();
    expect(await expiryLine(page).textContent()).toBe("Token Expires 7 days");
    // A removal by the other window leaves the pane as it was.
    await overlay.evaluate(() => localStorage.removeItem("user_data"));
    await page.waitForTimeout(200);
    expect(await page.getByText(`Nelly (${USER.id})`).count()).toBe(1);
    expect(settings.log.filter((line) => line.startsWith("pageerror"))).toEqual([]);
    await overlay.close();
  });

  it("logs out by removing token, expiry and user in order, and the overlay returns to its start", async () => {
    await seedStorage({
      discord_access_token: "token",
      discord_access_token_expiry: "2999-01-01T00:00:00.000Z",
      user_data: JSON.stringify(USER),
    });
    const overlaySession = new FakeDiscordSession();
    const overlay = await harness.openWindow("main", { onCommand: overlaySession.onCommand });
    await overlaySession.push(overlay.page, { cmd: "DISPATCH", evt: "READY", data: { v: 1, config: {}, user: USER } });
    await overlay.page.evaluate(() => (window.location.hash = "#/channel"));

    const { settings } = await openSettings();
    const { page } = settings;
    await page.evaluate(() => {
      const removed: string[] = [];
      (window as unknown as { removed: string[] }).removed = removed;
      const removeItem = Storage.prototype.removeItem;
      Storage.prototype.removeItem = function (key: string) {
        removed.push(key);
        removeItem.call(this, key);
      };
    });
    await page.getByRole("button", { name: "Logout" }).click();
    await page.getByRole("dialog", { name: "Logout" }).getByText("Are you sure you want to log out of Quillvane?").waitFor();
    await page.getByRole("button", { name: "Confirm Logout" }).click();

    await page.getByText("Please Login to use Quillvane").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await expiryLine(page).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Logout" }).isDisabled()).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { removed: string[] }).removed)).toEqual([
      "discord_access_token",
      "discord_access_token_expiry",
      "user_data",
    ]);
    await overlay.page.waitForFunction(() => window.location.hash === "#/");
    await overlay.page.close();
  });

  it("quits only after the window state was saved, and a failed save keeps the dialog open", async () => {
    let saveFails = true;
    const { settings, commands } = await openSettings({
      onCommand: (cmd) => (cmd === "plugin:window-state|save_window_state" && saveFails ? new CommandError("disk full") : undefined),
    });
    const { page } = settings;
    const quitCommands = () =>
      commands.filter(({ cmd }) => cmd === "plugin:window-state|save_window_state" || cmd === "plugin:process|exit");

    await page.getByRole("button", { name: "Quit", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Quit Quillvane" });
    await dialog.getByText("Are you sure you want to quit the Quillvane app?").waitFor();
    await dialog.getByRole("button", { name: "Quit", exact: true }).click();
    await expect.poll(quitCommands).toEqual([{ cmd: "plugin:window-state|save_window_state", args: { flags: 3 } }]);
    await page.waitForTimeout(200);
    expect(quitCommands()).toHaveLength(1);
    expect(await dialog.isVisible()).toBe(true);

    saveFails = false;
    await dialog.getByRole("button", { name: "Quit", exact: true }).click();
    await expect.poll(quitCommands).toEqual([
      { cmd: "plugin:window-state|save_window_state", args: { flags: 3 } },
      { cmd: "plugin:window-state|save_window_state", args: { flags: 3 } },
      { cmd: "plugin:process|exit", args: { code: 0 } },
    ]);
    expect(await dialog.isVisible()).toBe(true);
  });

  it("gives the logout and quit dialogs their question as the accessible description", async () => {
    await seedStorage({ user_data: JSON.stringify(USER) });
    const { settings } = await openSettings();
    const { page } = settings;
    const cdp = await page.context().newCDPSession(page);
    // What a screen reader reads: the browser's own accessibility tree.
    const accessible = async () => {
      const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
      const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: '[role="dialog"]' });
      const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false });
      return { name: nodes[0]?.name?.value, description: nodes[0]?.description?.value };
    };
    // The question keeps its look: 20 px, white.
    const look = ["20px", "rgb(255, 255, 255)"];
    const cases = [
      { button: "Logout", name: "Logout", description: "Are you sure you want to log out of Quillvane?", look },
      { button: "Quit", name: "Quit Quillvane", description: "Are you sure you want to quit the Quillvane app?", look },
    ];
    const seen = [];
    for (const { button, name, description } of cases) {
      await page.getByRole("button", { name: button, exact: true }).click();
      const dialog = page.getByRole("dialog", { name });
      await dialog.waitFor();
      const shown = await dialog
        .getByText(description)
        .evaluate((element) => [getComputedStyle(element).fontSize, getComputedStyle(element).color]);
      seen.push({ button, ...(await accessible()), look: shown });
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
    }
    expect(seen).toEqual(cases);
    // The dialog widget warns on the console when a dialog has no description.
    expect(settings.log.filter((line) => line.includes("Description"))).toEqual([]);
  });

  it("opens the developer tools and the configuration folder, and the option tells every window", async () => {
    const { settings, commands } = await openSettings();
    const { page } = settings;
    await expect.poll(() => page.getByText("Runtime 1.0.0").count()).toBe(1);

    await page.getByRole("button", { name: "Open Devtools" }).click();
    await page.getByRole("button", { name: "Open Config Dir" }).click();
    await page.getByText("Only show users who are speaking").click();
    await expect
      .poll(() => commands.filter(({ cmd }) => cmd === "plugin:event|emit").map(({ args }) => args))
      .toEqual([{ event: "config_update", payload: expect.objectContaining({ showOnlyTalkingUsers: true }) }]);
    expect(commands.map(({ cmd }) => cmd)).toEqual(expect.arrayContaining(["open_devtools"]));
    expect(commands.find(({ cmd }) => cmd === "plugin:shell|open")?.args).toEqual({ path: FAKE_CONFIG_DIR });
    // The box follows the option's "config_update" as it comes back, after the emit was sent.
    await expect.poll(() => page.getByRole("checkbox").first().getAttribute("data-state")).toBe("checked");
  });

  it("shows the canary notice and links the version to its commit in a canary build", async () => {
    const { settings } = await openSettings({
      onCommand: (cmd) =>
        cmd === "plugin:app|name" ? "Quillvane Canary" : cmd === "plugin:app|version" ? "0.6.3-canary.4f2a9c1" : undefined,
    });
    const { page } = settings;
    const notice = page.getByRole("link", { name: "The canary build may be unstable (click to learn more)" });
    await notice.waitFor();
    expect(await notice.getAttribute("href")).toBe("https://quillvane.dev/canary#about");
    expect(await page.getByRole("link", { name: "0.6.3-canary.4f2a9c1" }).getAttribute("href")).toBe(
      "https://github.com/quillvane/quillvane/commit/4f2a9c1",
    );
  });
});

