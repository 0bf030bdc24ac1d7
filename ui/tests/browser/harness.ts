import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import type { FakeBridgeControl } from "./fake-bridge/control";
import { pagesDir } from "./build-pages";
import { startStaticServer, type StaticServer } from "./static-server";

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export type WindowLabel = "main" | "settings";

/** The Node side's answer to a command: a value, an error text, or undefined to leave it to the fake. */
export type NodeCommandHandler = (cmd: string, args: unknown) => unknown | Promise<unknown>;

export class CommandError {
  constructor(readonly text: string) {}
}

export interface OpenWindowOptions {
  /** Runs in the page before its scripts, with the fake's control object (no closures over Node values). */
  setup?: (fake: FakeBridgeControl) => void;
  /** Answers commands from Node; return a CommandError to reject, undefined to leave the command to the fake. */
  onCommand?: NodeCommandHandler;
  /** The page's path and hash; by default "/" for "main" and "/#settings" for "settings". */
  path?: string;
  /** Runs on the new page before it loads (a fake clock, a time zone). */
  beforeLoad?: (page: Page) => Promise<void>;
}

export interface AppWindow {
  page: Page;
  /** Console lines, uncaught errors and failed HTTP responses ("http <status>: <path>") of the page, in order. */
  log: string[];
}

/**
 * One browser with one context holding the two windows, the page served from
 * 127.0.0.1. Debian's Chromium, a fresh profile, no downloaded browser.
 */
export class Harness {
  private constructor(
    readonly context: BrowserContext,
    private readonly server: StaticServer,
    private readonly profileDir: string,
  ) {}

  /** Serves the page built into `pages` (the plain build by default). */
  static async start(pages: string = pagesDir): Promise<Harness> {
    const server = await startStaticServer(pages);
    const profileDir = await mkdtemp(join(tmpdir(), "quillvane-chromium-"));
    const context = await chromium.launchPersistentContext(profileDir, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: { width: 420, height: 600 },
    });
    // Tests stay on this machine: anything not on loopback is refused. Routes a
    // test adds later take precedence over this one.
    await context.route(
      (url) => url.hostname !== "127.0.0.1" && url.hostname !== "localhost",
      (route) => route.abort("blockedbyclient"),
    );
    return new Harness(context, server, profileDir);
  }

  get origin(): string {
    return this.server.origin;
  }

  /** Opens a page playing one window: "main" at the root, "settings" at "#settings". */
  async openWindow(label: WindowLabel, options: OpenWindowOptions = {}): Promise<AppWindow> {
    const page = await this.context.newPage();
    const log: string[] = [];
    page.on("console", (message) => log.push(`${message.type()}: ${message.text()}`));
    page.on("pageerror", (error) => log.push(`pageerror: ${error.message}`));
    page.on("response", (response) => {
      if (response.status() >= 400) log.push(`http ${response.status()}: ${new URL(response.url()).pathname}`);
    });
    await page.addInitScript((windowLabel) => {
      window.__FAKE_BRIDGE_LABEL__ = windowLabel;
    }, label);
    if (options.setup !== undefined) {
      await page.addInitScript(`window.__FAKE_BRIDGE_SETUP__ = ${options.setup.toString()};`);
    }
    const onCommand = options.onCommand;
    if (onCommand !== undefined) {
      await page.exposeFunction("__fakeBridgeInvoke", async (cmd: string, args: unknown) => {
        try {
          const value = await onCommand(cmd, args);
          if (value instanceof CommandError) return { error: value.text };
          return value === undefined ? { unhandled: true } : { value };
        } catch (error) {
          return { error: String(error) };
        }
      });
    }
    await options.beforeLoad?.(page);
    await page.goto(`${this.origin}${options.path ?? (label === "main" ? "/" : "/#settings")}`);
    return { page, log };
  }

  async stop(): Promise<void> {
    await this.context.close();
    await this.server.close();
    await rm(this.profileDir, { recursive: true, force: true });
  }
}
