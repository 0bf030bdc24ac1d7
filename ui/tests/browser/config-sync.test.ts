import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pagesDir, uiDir } from "./build-pages";
import { FAKE_CONFIG_DIR } from "./fake-bridge/control";
import { Harness, type WindowLabel } from "./harness";

// The configuration of the two windows, each a page of one browser context, over
// one config.json that Node keeps, so the file outlives page reloads as it would on disk.

const CONFIG_PATH = `${FAKE_CONFIG_DIR}/config.json`;
const DEFAULTS_TEXT =
  '{\n  "pin": false,\n  "horizontal": "right",\n  "vertical": "bottom",\n  "telemetry": true,\n' +
  '  "joinHistoryNotifications": false,\n  "showOnlyTalkingUsers": false,\n  "showOwnUser": true\n}';

/** What the test page puts on `window` once the configuration has loaded. */
interface PageHandle {
  Config: {
    set(key: string, value: unknown): Promise<void>;
    get(key: string): Promise<unknown>;
    getConfig(): Promise<Record<string, unknown>>;
    save(): Promise<void>;
  };
  emit(event: string, payload: unknown): Promise<void>;
}

type Reply = { value: unknown } | { error: string } | { unhandled: true };

/** The configuration folder on the Node side, shared by both pages and kept across reloads. */
class ConfigFolderOnNode {
  readonly files = new Map<string, string>();

  answer(cmd: string, args: unknown): Reply {
    const { path, data, options } = args as { path: string; data?: string; options?: { baseDir?: number } };
    const fullPath = options?.baseDir === 13 ? (path === "" ? FAKE_CONFIG_DIR : `${FAKE_CONFIG_DIR}/${path}`) : path;
    switch (cmd) {
      case "plugin:fs|read_text_file": {
        const text = this.files.get(fullPath);
        if (text === undefined) return { error: `failed to open file at path: ${fullPath} with error: No such file or directory (os error 2)` };
        return { value: text };
      }
      case "plugin:fs|write_text_file":
        this.files.set(fullPath, data ?? "");
        return { value: null };
      case "plugin:fs|exists":
        return { value: fullPath === FAKE_CONFIG_DIR || this.files.has(fullPath) };
      case "plugin:fs|mkdir":
        return { value: null };
      default:
        return { unhandled: true };
    }
  }
}

let harness: Harness;
let folder: ConfigFolderOnNode;

beforeAll(async () => {
  process.env.QUILLVANE_FAKE_BRIDGE = fileURLToPath(new URL("./fake-bridge/index.ts", import.meta.url));
  await build({
    root: fileURLToPath(new URL("./config-page", import.meta.url)),
    configFile: `${uiDir}/vite.config.ts`,
    base: "/config-page/",
    logLevel: "warn",
    build: { outDir: `${pagesDir}/config-page`, emptyOutDir: true },
  });
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

interface ConfigWindow {
  page: Page;
  log: string[];
}

async function openConfigWindow(label: WindowLabel): Promise<ConfigWindow> {
  const page = await harness.context.newPage();
  const log: string[] = [];
  page.on("console", (message) => log.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => log.push(`pageerror: ${error.message}`));
  await page.addInitScript((windowLabel) => {
    window.__FAKE_BRIDGE_LABEL__ = windowLabel;
  }, label);
  await page.exposeFunction("__fakeBridgeInvoke", (cmd: string, args: unknown) => folder.answer(cmd, args));
  await page.goto(`${harness.origin}/config-page/index.html${label === "settings" ? "#settings" : ""}`);
  await page.waitForFunction(() => "quillvane" in window);
  return { page, log };
}

async function reload(appWindow: ConfigWindow): Promise<void> {
  appWindow.log.length = 0;
  await appWindow.page.reload();
  await appWindow.page.waitForFunction(() => "quillvane" in window);
}

function failuresIn(appWindow: ConfigWindow): string[] {
  return appWindow.log.filter((line) => line.startsWith("error") || line.startsWith("pageerror"));
}

describe("the configuration across the two windows", () => {
  it("writes the defaults on first run, and each reload keeps further keys", async () => {
    folder = new ConfigFolderOnNode();
    const settings = await openConfigWindow("settings");
    await settings.page.evaluate(() => (window as unknown as { quillvane: PageHandle }).quillvane.Config.save());
    expect(folder.files.get(CONFIG_PATH)).toBe(DEFAULTS_TEXT);
    expect(settings.log.filter((line) => line.includes("[TELEMETRY]"))).toEqual([
      "warning: [TELEMETRY] The build carries no telemetry ingest token: usage events are not sent",
      "warning: [TELEMETRY] The build carries no telemetry service URL: usage events are not sent",
      "info: [TELEMETRY] Usage telemetry is enabled",
    ]);

    folder.files.set(CONFIG_PATH, '{"theme": "dusk", "telemetry": false}');
    await reload(settings);
    await settings.page.evaluate(() => (window as unknown as { quillvane: PageHandle }).quillvane.Config.save());
    expect(JSON.parse(folder.files.get(CONFIG_PATH)!)).toEqual({
      pin: false,
      horizontal: "right",
      vertical: "bottom",
      telemetry: false,
      joinHistoryNotifications: false,
      showOnlyTalkingUsers: false,
      showOwnUser: true,
      theme: "dusk",
    });
    expect(settings.log).toContain("warning: [TELEMETRY] Crash-report telemetry is being disabled because the user has disabled it");
    expect(settings.log).toContain("warning: [TELEMETRY] Usage telemetry is being disabled because the user has disabled it");
    expect(failuresIn(settings)).toEqual([]);
    await settings.page.close();
  });

  it("keeps an option ticked in the settings window through the overlay's pin saves and a reload of both", async () => {
    folder = new ConfigFolderOnNode();
    const settings = await openConfigWindow("settings");
    const overlay = await openConfigWindow("main");

    // The settings window's checkbox: set, then tell every window with the whole record.
    await settings.page.evaluate(async () => {
      const { Config, emit } = (window as unknown as { quillvane: PageHandle }).quillvane;
      await Config.set("showOnlyTalkingUsers", true);
      await emit("config_update", await Config.getConfig());
    });
    await expect
      .poll(() => overlay.page.evaluate(() => (window as unknown as { quillvane: PageHandle }).quillvane.Config.get("showOnlyTalkingUsers")))
      .toBe(true);

    // The overlay's pin listener, twice, as two pin changes would run it.
    await overlay.page.evaluate(async () => {
      const { Config } = (window as unknown as { quillvane: PageHandle }).quillvane;
      await Config.set("pin", true);
      await Config.set("pin", false);
      await Config.save();
    });
    await settings.page.evaluate(() => (window as unknown as { quillvane: PageHandle }).quillvane.Config.save());
    expect(JSON.parse(folder.files.get(CONFIG_PATH)!)).toMatchObject({ showOnlyTalkingUsers: true, pin: false });

    await reload(overlay);
    await reload(settings);
    for (const appWindow of [overlay, settings]) {
      expect(await appWindow.page.evaluate(() => (window as unknown as { quillvane: PageHandle }).quillvane.Config.getConfig())).toMatchObject({
        showOnlyTalkingUsers: true,
        pin: false,
      });
    }
    await overlay.page.evaluate(() => (window as unknown as { quillvane: PageHandle }).quillvane.Config.save());
    await settings.page.evaluate(() => (window as unknown as { quillvane: PageHandle }).quillvane.Config.save());
    expect(folder.files.get(CONFIG_PATH)).toBe(DEFAULTS_TEXT.replace('"showOnlyTalkingUsers": false', '"showOnlyTalkingUsers": true'));
    expect([...failuresIn(overlay), ...failuresIn(settings)]).toEqual([]);
    await overlay.page.close();
    await settings.page.close();
  });
});
