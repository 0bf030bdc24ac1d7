import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { createServer, type IncomingHttpHeaders } from "node:http";
import { join } from "node:path";
import { unzipSync } from "node:zlib";
import type { Page } from "playwright-core";
import { SourceMapConsumer } from "source-map-js";
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import { startFakeCrashReport, type FakeCrashReport, type ReceivedItem } from "../../../tools/fake-crash-report/index.js";
import { CRASH_REPORT_KEY, crashReportingPagesDir, uiDir } from "./build-pages";
import { FakeDiscordSession, ME, voiceState } from "./fake-discord-session";
import { Harness, type NodeCommandHandler, type WindowLabel } from "./harness";

// Crash reporting in a page built with a crash-report address, against a fake
// crash-report service and a fake of the maker's services (API and telemetry
// ingest) on loopback, at the addresses the build carries.

interface RecordedRequest {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
}

/** The maker's API and telemetry ingest: ingest uploads are refused for good (400), anything else answers 200. */
async function startMakerServices(port: number) {
  const requests: RecordedRequest[] = [];
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://services").pathname;
    requests.push({ method: request.method ?? "", path, headers: request.headers });
    const cors = { "access-control-allow-origin": "*", "access-control-allow-headers": "*", "access-control-allow-methods": "*" };
    if (request.method === "OPTIONS") response.writeHead(204, cors).end();
    else if (path.endsWith("/ingest")) {
      response.writeHead(400, { ...cors, "content-type": "application/json" }).end('{"message":"ingest refused for good"}');
    } else response.writeHead(200, cors).end("ok");
  });
  await new Promise<void>((listening) => server.listen(port, "127.0.0.1", listening));
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise<void>((closed) => server.close(() => closed())),
  };
}

const ports = inject("crashReportingPorts");
let harness: Harness;
let crash: FakeCrashReport;
let services: Awaited<ReturnType<typeof startMakerServices>>;
let openPages: Page[] = [];

beforeAll(async () => {
  harness = await Harness.start(crashReportingPagesDir);
  crash = await startFakeCrashReport({ port: ports.crashReport, key: CRASH_REPORT_KEY });
  services = await startMakerServices(ports.services);
});

afterEach(async () => {
  await Promise.all(openPages.map((page) => page.close()));
  openPages = [];
  crash.clear();
  services.requests.length = 0;
});

afterAll(async () => {
  await harness?.stop();
  await crash?.close();
  await services?.close();
});

/** Opens a window of the crash-reporting page; `configText` answers its read of config.json (missing when undefined). */
async function openWindow(label: WindowLabel, configText?: string) {
  const readConfig: NodeCommandHandler = (cmd) => (cmd === "plugin:fs|read_text_file" && configText !== undefined ? configText : undefined);
  const discord = new FakeDiscordSession(readConfig);
  const scripts: string[] = [];
  const window = await harness.openWindow(label, { onCommand: discord.onCommand });
  window.page.on("request", (request) => {
    if (request.resourceType() === "script") scripts.push(new URL(request.url()).pathname);
  });
  openPages.push(window.page);
  await window.page.locator("#root > div").waitFor();
  return { ...window, discord, scripts };
}

const isEvent = (item: ReceivedItem) => item.type === "event";

interface TracedSpan {
  name: string;
  is_segment: boolean;
  attributes: Record<string, { value: unknown } | undefined>;
}

/** The one error report whose first exception has this value, after a moment for any duplicate to arrive. */
async function theOnlyReportOf(value: string) {
  const withValue = (item: ReceivedItem) => isEvent(item) && item.payload.exception?.values?.[0]?.value === value;
  await crash.waitForItems(withValue);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const reports = crash.items().filter(withValue);
  expect(reports).toHaveLength(1);
  return reports[0]!;
}

function sourceRevision(): string {
  return execFileSync("git", ["rev-parse", "HEAD"], { cwd: uiDir, encoding: "utf8" }).trim();
}

/** The kept source map of a script the page loaded, by the script's URL. */
async function sourceMapOf(scriptUrl: string): Promise<{ debug_id?: string } & ConstructorParameters<typeof SourceMapConsumer>[0]> {
  const path = new URL(scriptUrl).pathname;
  return JSON.parse(await readFile(join(crashReportingPagesDir, `${path}.map`), "utf8"));
}

describe("crash reporting with telemetry off", () => {
  it("sends nothing from either page, loads no client code, and says so on the console", async () => {
    const windows = [await openWindow("main", '{ "telemetry": false }'), await openWindow("settings", '{ "telemetry": false }')];
    for (const { page } of windows) {
      await page.evaluate(() => {
        setTimeout(() => {
          throw new Error("thrown with telemetry off");
        });
        void Promise.reject("rejected with telemetry off");
        window.location.hash = "#/error";
      });
      await page.waitForFunction(() => window.location.hash === "#/error");
      await page.evaluate(() => {
        window.location.hash = "#/";
      });
    }
    await new Promise((resolve) => setTimeout(resolve, 3000));

    expect(crash.requests()).toEqual([]);
    for (const { log, scripts } of windows) {
      expect(scripts.filter((path) => !/^\/assets\/index-[\w-]+\.js$/.test(path))).toEqual([]);
      expect(log).toContain("warning: [TELEMETRY] Crash-report telemetry is being disabled because the user has disabled it");
      expect(log.filter((line) => line.includes("thrown with telemetry off"))).toHaveLength(1);
    }
  });
});

describe("crash reporting with no config.json", () => {
  it("reports an error thrown in a click handler of the overlay once, unhandled, with its stack, breadcrumbs and build stamps", async () => {
    const { page, log } = await openWindow("main");
    await page.evaluate(() => {
      const button = document.createElement("button");
      button.id = "fails";
      button.textContent = "Fails";
      button.addEventListener("click", () => {
        throw new Error("thrown by a click handler");
      });
      document.body.append(button);
    });
    await page.click("#fails");

    const report = await theOnlyReportOf("thrown by a click handler");
    const event = report.payload;
    const exception = event.exception.values[0];
    expect(event.level).toBe("error");
    expect(exception.type).toBe("Error");
    expect(exception.mechanism.handled).toBe(false);
    expect(exception.stacktrace.frames.length).toBeGreaterThan(0);
    expect(event.release).toBe(sourceRevision());
    expect(event.environment).toBe("production");
    expect(event.request.url).toBe(page.url());
    expect(event.breadcrumbs.map((crumb: { category: string }) => crumb.category)).toContain("ui.click");
    expect(report.request.query.sentry_key).toBe(CRASH_REPORT_KEY);
    // Each stack frame's script is named with the debug id of the source map kept for it.
    const images: Array<{ code_file: string; debug_id: string }> = event.debug_meta.images;
    expect(images.length).toBeGreaterThan(0);
    for (const image of images) expect((await sourceMapOf(image.code_file)).debug_id).toBe(image.debug_id);
    // The loader says nothing about crash reporting when there is no file to read.
    expect(log.filter((line) => line.includes("Crash-report telemetry"))).toEqual([]);

    // The error sends the session recording buffered so far, its text masked.
    const [recording] = await crash.waitForItems((item) => item.type === "replay_recording", { timeout: 20000 });
    const bytes: Buffer = recording!.payload;
    const headerEnd = bytes.indexOf(0x0a);
    const body = bytes.subarray(headerEnd + 1);
    const text = body[0] === 0x5b ? body.toString("utf8") : unzipSync(body).toString("utf8");
    expect(text).toContain('"type"');
    expect(text).not.toContain("Authorize Discord");
    expect(text).not.toContain("Fails");
  });

  it('reports Promise.reject("x") that nothing handles as an UnhandledRejection', async () => {
    const { page } = await openWindow("main");
    await page.evaluate(() => {
      void Promise.reject("x");
    });

    const { payload: event } = await theOnlyReportOf("Non-Error promise rejection captured with value: x");
    expect(event.level).toBe("error");
    expect(event.exception.values[0].type).toBe("UnhandledRejection");
    expect(event.exception.values[0].mechanism.handled).toBe(false);
  });

  it("reports a telemetry upload that fails for good as an unhandled rejection, its stack mapped to the page's sources", async () => {
    const { page, discord } = await openWindow("main");
    await discord.signIn(page, [voiceState(ME.id, "me")]);

    const { payload: event } = await theOnlyReportOf("ingest refused for good");
    const exception = event.exception.values[0];
    expect(exception.mechanism.handled).toBe(false);
    expect(exception.mechanism.type).toMatch(/onunhandledrejection/);
    expect(services.requests.filter((request) => request.method === "POST").map((request) => request.path)).toEqual([
      "/v1/datasets/quillvane-prod/ingest",
    ]);
    const sources = [];
    for (const frame of exception.stacktrace.frames as Array<{ filename: string; lineno: number; colno: number }>) {
      if (!frame.filename.includes("/assets/")) continue;
      const map = new SourceMapConsumer(await sourceMapOf(frame.filename));
      sources.push(map.originalPositionFor({ line: frame.lineno, column: frame.colno - 1 }).source);
    }
    expect(sources.some((source) => source?.endsWith("src/metrics.ts"))).toBe(true);
  });

  it("puts trace headers on requests to URLs containing localhost and to the API under /api only", async () => {
    const { page } = await openWindow("main");
    const urls = {
      localhost: `http://localhost:${ports.services}/probe/localhost`,
      api: `${services.origin}/api/probe`,
      outsideApi: `${services.origin}/probe/outside-api`,
    };
    await page.evaluate(async (targets) => {
      for (const url of Object.values(targets)) await fetch(url).catch(() => undefined);
    }, urls);

    const traced = (path: string) => {
      const request = services.requests.find((seen) => seen.method === "GET" && seen.path === path);
      expect(request, `a GET of ${path}`).toBeDefined();
      return request!.headers["sentry-trace"] !== undefined && request!.headers.baggage !== undefined;
    };
    expect({
      localhost: traced("/probe/localhost"),
      api: traced("/api/probe"),
      outsideApi: traced("/probe/outside-api"),
    }).toEqual({ localhost: true, api: true, outsideApi: false });
  });

  it("traces the page load and the hash router's route changes, and starts a session", async () => {
    const { page, discord } = await openWindow("main");
    await discord.signIn(page, [voiceState(ME.id, "me")]);

    // Traces arrive as streamed spans; a page load or a route change is a segment (root) span.
    const segments = () =>
      crash
        .items()
        .filter((item) => item.type === "span")
        .flatMap((item) => item.payload.items as TracedSpan[])
        .filter((span) => span.is_segment)
        .map((span) => [span.attributes["sentry.op"]?.value, span.name]);
    await expect.poll(segments, { timeout: 40000, interval: 500 }).toEqual(
      expect.arrayContaining([
        ["pageload", "/"],
        ["navigation", "/channel"],
      ]),
    );
    expect(crash.items().some((item) => item.type === "session")).toBe(true);
  });
});
