import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CommandError, Harness, type AppWindow } from "./harness";

// The settings window's update offer: the page's one check, the banner, its
// dialog (by click and by "show_update_modal"), and the install that ends in
// a restart request or stays "Updating..." when it fails.

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

const OFFER = { rid: 7, available: true, currentVersion: "0.6.2", version: "0.7.0", date: null, body: null };
const NO_UPDATE = { rid: null, available: false, currentVersion: "", version: "", date: null, body: null };

const BANNER_TEXT = "Update Available! Click here to update";

/** The settings window with a check that answers `checkReply` and an install the test settles by hand. */
async function openSettings(checkReply: unknown) {
  const commands: Array<{ cmd: string; args: unknown }> = [];
  let settleInstall: (outcome: null | CommandError) => void = () => {};
  const install = new Promise<null | CommandError>((resolve) => (settleInstall = resolve));
  const appWindow: AppWindow = await harness.openWindow("settings", {
    onCommand: (cmd, args) => {
      commands.push({ cmd, args });
      if (cmd === "plugin:updater|check") return checkReply;
      if (cmd === "plugin:updater|download_and_install") return install;
      return undefined;
    },
  });
  await appWindow.page.setViewportSize({ width: 600, height: 400 });
  const sent = (cmd: string) => commands.filter((command) => command.cmd === cmd);
  return { ...appWindow, commands, sent, settleInstall };
}

const style = (page: Page, text: string, property: string) =>
  page
    .getByText(text, { exact: true })
    .evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property);

const showUpdateModal = (page: Page) =>
  page.evaluate(() => window.__FAKE_BRIDGE__!.deliver("show_update_modal", null));

/**
 * Sends "show_update_modal" until the dialog is open: the banner starts
 * listening only once it is shown, and the listener's registration takes a
 * round trip to the fake shell.
 */
async function openByEvent(page: Page): Promise<void> {
  await expect
    .poll(async () => {
      await showUpdateModal(page);
      return page.getByRole("dialog").count();
    })
    .toBe(1);
}

describe("the overlay's title bar", () => {
  it.each([
    ["shows its update button for an offered update, which asks for the settings window's dialog", OFFER, 1],
    ["shows no update button without an offer", NO_UPDATE, 0],
  ])("%s", async (_case, checkReply, buttons) => {
    const commands: Array<{ cmd: string; args: unknown }> = [];
    const { page } = await harness.openWindow("main", {
      onCommand: (cmd, args) => {
        commands.push({ cmd, args });
        return cmd === "plugin:updater|check" ? checkReply : undefined;
      },
    });
    await page.getByRole("button", { name: "Settings" }).waitFor();
    await expect.poll(() => commands.filter((command) => command.cmd === "plugin:updater|check")).toHaveLength(1);
    const update = page.getByRole("button", { name: "Update", exact: true });
    await expect.poll(() => update.count()).toBe(buttons);
    if (buttons === 0) return;
    await update.locator("svg").click();
    await expect.poll(() => commands.filter((command) => command.cmd === "open_settings")).toEqual([
      { cmd: "open_settings", args: { update: true } },
    ]);
  });
});

describe("the update banner", () => {
  it("offers a found update and opens its dialog on a click or on show_update_modal; Cancel closes it", async () => {
    const { page, sent } = await openSettings(OFFER);
    const banner = page.getByRole("button", { name: BANNER_TEXT });
    await banner.waitFor();
    expect(sent("plugin:updater|check")).toHaveLength(1);
    // The whole width of the page's root container.
    expect((await banner.boundingBox())?.height).toBe(48);
    expect((await banner.boundingBox())?.width).toBe(
      await page.locator("#root > div").evaluate((root) => root.clientWidth),
    );
    expect(await style(page, BANNER_TEXT, "background-color")).toBe("rgb(59, 130, 246)");
    expect(await style(page, BANNER_TEXT, "font-weight")).toBe("700");
    expect(await banner.locator("svg").evaluate((svg) => [svg.getBoundingClientRect().width, getComputedStyle(svg).marginRight])).toEqual([24, "8px"]);

    const dialog = page.getByRole("dialog", { name: "Update Quillvane" });
    for (const open of [() => banner.click(), () => openByEvent(page)]) {
      await open();
      await dialog.waitFor();
      expect((await dialog.boundingBox())?.width).toBe(480);
      expect(await style(page, "Are you sure you want to update Quillvane?", "font-size")).toBe("20px");
      expect(await style(page, "Update Quillvane", "color")).toBe("rgb(255, 255, 255)");
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
    }
    expect(sent("plugin:updater|download_and_install")).toHaveLength(0);
  });

  it("installs on Update, shows Updating... and asks for a restart only after the install answered", async () => {
    const { page, log, sent, settleInstall } = await openSettings(OFFER);
    await page.getByRole("button", { name: BANNER_TEXT }).click();
    await page.getByRole("button", { name: "Update", exact: true }).click();

    const updating = page.getByText("Updating...", { exact: true });
    await updating.waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await page.getByRole("button", { name: BANNER_TEXT }).count()).toBe(0);
    expect((await updating.boundingBox())?.height).toBe(48);
    expect(await style(page, "Updating...", "background-color")).toBe("rgb(22, 163, 74)");
    expect(await style(page, "Updating...", "font-size")).toBe("20px");
    expect(await style(page, "Updating...", "cursor")).toBe("pointer");

    await expect.poll(() => sent("plugin:updater|download_and_install")).toHaveLength(1);
    expect(sent("plugin:updater|download_and_install")[0].args).toEqual({ rid: 7, onEvent: { channel: expect.any(Number) } });
    await page.waitForTimeout(200);
    expect(sent("plugin:process|restart")).toHaveLength(0);

    settleInstall(null);
    await expect.poll(() => sent("plugin:process|restart")).toHaveLength(1);
    expect(log.filter((line) => line.endsWith("update...") || line.endsWith("app..."))).toEqual([
      "log: starting update...",
      "log: installing update...",
      "log: restarting app...",
    ]);
  });

  it("stays Updating... when the install fails, and asks for no restart", async () => {
    const { page, log, sent, settleInstall } = await openSettings(OFFER);
    await page.getByRole("button", { name: BANNER_TEXT }).waitFor();
    await openByEvent(page);
    await page.getByRole("button", { name: "Update", exact: true }).click();
    await page.getByText("Updating...", { exact: true }).waitFor();

    settleInstall(new CommandError("signature verification failed: the data does not match its signature"));
    // Written to the console, and caught there: an uncaught failure would go
    // on to the crash-report service, with the shell's text naming the
    // user's folders.
    await expect
      .poll(() => log.filter((line) => line.includes("the data does not match its signature")))
      .toEqual(["error: signature verification failed: the data does not match its signature"]);
    await page.waitForTimeout(200);
    expect(log.filter((line) => line.startsWith("pageerror:"))).toEqual([]);
    expect(sent("plugin:process|restart")).toHaveLength(0);
    expect(await page.getByText("Updating...", { exact: true }).isVisible()).toBe(true);
    expect(log).not.toContain("log: restarting app...");
  });

  it.each([
    ["no update is offered", NO_UPDATE],
    ["the check fails", new CommandError("Could not fetch a valid release JSON from the remote")],
  ])("shows nothing when %s, and show_update_modal opens no dialog", async (_case, checkReply) => {
    const { page, log, sent } = await openSettings(checkReply);
    await expect.poll(() => sent("plugin:updater|check")).toHaveLength(1);
    await showUpdateModal(page);
    await page.waitForTimeout(300);
    expect(await page.getByRole("button", { name: BANNER_TEXT }).count()).toBe(0);
    expect(await page.getByRole("dialog").count()).toBe(0);
    if (checkReply instanceof CommandError) {
      expect(log).toContain("error: Could not fetch a valid release JSON from the remote");
    }
  });
});
