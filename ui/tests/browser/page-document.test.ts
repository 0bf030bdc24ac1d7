import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness } from "./harness";

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

describe("the built page", () => {
  it("loads titled Quillvane with an empty root, a padded body and no scrolling", async () => {
    const served = await (await harness.context.request.get(`${harness.origin}/`)).text();
    expect(served).toContain('<div id="root"></div>');

    // A Discord that accepts the connection, so the page's start-up has nothing to complain about.
    const { page, log } = await harness.openWindow("main", {
      onCommand: (cmd) => (cmd === "plugin:websocket|connect" ? 1 : cmd === "plugin:websocket|send" ? null : undefined),
    });
    await page.waitForLoadState("load");

    expect(await page.title()).toBe("Quillvane");
    const state = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]')?.getAttribute("content"),
      bodyStyle: document.body.getAttribute("style"),
      bodyPaddingRight: getComputedStyle(document.body).paddingRight,
      bodyOverflow: getComputedStyle(document.body).overflow,
      bodyBackground: getComputedStyle(document.body).backgroundColor,
      rootCount: document.querySelectorAll("#root").length,
      bodyChildren: [...document.body.children].map((element) => element.tagName.toLowerCase()),
      crossorigin: [...document.querySelectorAll("script[type=module], link[rel=stylesheet]")].map((element) =>
        element.hasAttribute("crossorigin"),
      ),
      assets: [...document.querySelectorAll("script[src], link[href]")].map((element) =>
        element.getAttribute("src") ?? element.getAttribute("href"),
      ),
      // The style sheet is asked for before the script, so the first layout need not wait for the script.
      headOrder: [...document.head.querySelectorAll("script, link")].map((element) => element.tagName.toLowerCase()),
    }));
    expect(state).toMatchObject({
      lang: "en",
      charset: "UTF-8",
      viewport: "width=device-width, initial-scale=1.0",
      bodyStyle: "padding: 0 4px 0 0",
      bodyPaddingRight: "4px",
      bodyOverflow: "hidden",
      bodyBackground: "rgba(0, 0, 0, 0)",
      rootCount: 1,
      bodyChildren: ["div"],
      crossorigin: [true, true],
      headOrder: ["link", "script"],
    });
    for (const asset of state.assets) expect(asset).toMatch(/^\/assets\//);
    // The browser asks for /favicon.ico on its own; the page names no such file.
    // Once connected, the overlay's title bar asks for the configuration folder,
    // which only the settings window may read: that one refusal is expected, and
    // whether it lands before this check depends on how fast the page got there.
    const expectedRefusal = "error: Command plugin:path|resolve_directory not allowed by ACL";
    const failures = log.filter(
      (line) =>
        line.startsWith("pageerror") ||
        (line.startsWith("http ") && line !== "http 404: /favicon.ico") ||
        (line.startsWith("error") && !line.includes("Failed to load resource") && line !== expectedRefusal),
    );
    expect(failures).toEqual([]);
  });

  it.each(["/img/32x32.png", "/img/32x32-canary.png", "/img/default.png", "/img/sad-face.svg", "/img/icon.png"])(
    "serves the image %s from the origin root",
    async (path) => {
      const response = await harness.context.request.get(`${harness.origin}${path}`);
      expect(response.status()).toBe(200);
    },
  );
});
