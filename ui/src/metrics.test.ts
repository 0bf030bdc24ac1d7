import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { JsonValue } from "./config/record";
import { createUsageTelemetry, hash, Metric, QUILLVANE_DATASET, TelemetryClient, type TelemetryClientOptions } from "./metrics";

const TOKEN = "test-0b6a3c1e-52f4-4d7e-9a0b-3c2d1e0f9a8b";
const ORIGIN = "https://telemetry.quillvane.test";
const INGEST_URL = `${ORIGIN}/v1/datasets/quillvane-prod/ingest`;

interface SentRequest {
  url: string;
  at: number;
  method: string | undefined;
  headers: Array<[string, string]>;
  body: string;
}

type Reply = { status: number; body?: string; headers?: Record<string, string> } | "network failure";

/** A fetch that records each request with its time and answers from a script of replies (then 204). */
function scriptedFetch(replies: Reply[] = []) {
  const sent: SentRequest[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    sent.push({
      url,
      at: Date.now(),
      method: init.method,
      headers: [...(init.headers as Array<[string, string]>)],
      body: String(init.body),
    });
    const reply = replies.shift() ?? { status: 204 };
    if (reply === "network failure") throw new TypeError("Failed to fetch");
    const status = reply.status;
    return new Response(status === 204 ? null : (reply.body ?? "{}"), { status, headers: reply.headers });
  });
  return { sent, fetch };
}

let failures: unknown[];
let log: { info: ReturnType<typeof vi.fn>; warn: ReturnType<typeof vi.fn> };

function telemetry(options: Partial<TelemetryClientOptions> & { fetch: TelemetryClientOptions["fetch"] }, option: JsonValue = true) {
  const client = new TelemetryClient({
    token: TOKEN,
    origin: ORIGIN,
    reportFailure: (error) => failures.push(error),
    log,
    ...options,
  });
  return createUsageTelemetry(client, async () => option, log);
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-03-01T12:00:00Z") });
  failures = [];
  log = { info: vi.fn(), warn: vi.fn() };
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("hash", () => {
  it.each(["123", "", "Ärger über 🎧 in #voice", "1234567890123456789"])("gives the SHA-256 hex digest of %j", async (text) => {
    expect(await hash(text)).toBe(createHash("sha256").update(text, "utf8").digest("hex"));
  });

  it('hashes "123" as its known digest', async () => {
    expect(await hash("123")).toBe("a665a45920422f9d417e4867efdc4fb8a04a1f3fff1fa07e998e86f7f7a27ae3");
  });
});

describe("when nothing may be sent", () => {
  it.each([
    ["the user turned telemetry off", { token: TOKEN, origin: ORIGIN }, false],
    ["the option holds 0", { token: TOKEN, origin: ORIGIN }, 0],
    ["the build has no token", { token: "", origin: ORIGIN }, true],
    ["the build has no service URL", { token: TOKEN, origin: "" }, true],
  ] as const)("sends no request at all when %s", async (_name, build, option) => {
    const { fetch } = scriptedFetch();
    const usage = telemetry({ ...build, fetch }, option);
    await usage.ready;
    for (let round = 0; round < 3; round++) {
      usage.track(Metric.DiscordAuthed, 1);
      usage.trackEvent(Metric.DiscordUser, { id: "a" });
      await vi.advanceTimersByTimeAsync(5000);
    }
    expect(await usage.isTelemetryEnabled()).toBe(false);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("announces the user's choice and a missing token on the console, never the token itself", async () => {
    const consoleCalls = [vi.spyOn(console, "log"), vi.spyOn(console, "info"), vi.spyOn(console, "warn"), vi.spyOn(console, "error")];
    const { fetch } = scriptedFetch();
    await telemetry({ fetch }, false).ready;
    expect(log.warn).toHaveBeenCalledWith("[TELEMETRY] Usage telemetry is being disabled because the user has disabled it");
    await telemetry({ fetch }, true).ready;
    expect(log.info).toHaveBeenCalledWith("[TELEMETRY] Usage telemetry is enabled");
    await telemetry({ fetch, token: "" }).ready;
    expect(log.warn).toHaveBeenCalledWith("[TELEMETRY] The build carries no telemetry ingest token: usage events are not sent");

    const written = [...log.info.mock.calls, ...log.warn.mock.calls, ...consoleCalls.flatMap((spy) => spy.mock.calls)];
    expect(JSON.stringify(written)).not.toContain(TOKEN);
  });
});

describe("batching", () => {
  it("sends two events in one request of two lines about a second after the second", async () => {
    const { sent, fetch } = scriptedFetch();
    const usage = telemetry({ fetch });
    const start = Date.now();
    usage.track(Metric.DiscordAuthed, 1);
    await vi.advanceTimersByTimeAsync(300);
    usage.trackEvent(Metric.DiscordUser, { id: "h1", username: "h2", discordAppId: "42", os: "linux", version: "0.6.2" });
    await vi.advanceTimersByTimeAsync(999);
    expect(sent).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);

    expect(sent).toEqual([
      {
        url: INGEST_URL,
        at: start + 1300,
        method: "POST",
        headers: [
          ["Accept", "application/json"],
          ["Content-Type", "application/x-ndjson"],
          ["Authorization", `Bearer ${TOKEN}`],
          ["Content-Encoding", ""],
        ],
        body:
          '{"event":"discord-auth","status":1}\n' +
          '{"event":"discord-user","payload":{"id":"h1","username":"h2","discordAppId":"42","os":"linux","version":"0.6.2"}}',
      },
    ]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sent).toHaveLength(1);
    expect(failures).toEqual([]);
  });

  it("sends an event at once, alone, when the last upload ended more than a second before", async () => {
    const { sent, fetch } = scriptedFetch();
    const usage = telemetry({ fetch });
    usage.track(Metric.Pin, 1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(1500);
    const queuedAt = Date.now();
    usage.track(Metric.ChannelJoin, 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(2);
    expect(sent[1]).toMatchObject({ at: queuedAt, body: '{"event":"channel-join","status":1}' });
  });

  it("sends at once when a thousand events wait", async () => {
    const { sent, fetch } = scriptedFetch();
    const client = new TelemetryClient({ token: TOKEN, origin: ORIGIN, fetch, reportFailure: (error) => failures.push(error), log });
    client.ingest(QUILLVANE_DATASET, Array.from({ length: 999 }, () => ({ event: "pin", status: 1 })));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(0);
    client.ingest(QUILLVANE_DATASET, [{ event: "pin", status: 1 }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.body.split("\n")).toHaveLength(1000);
  });

  it("keeps the order of the calls even when the option answers the earlier call later", async () => {
    const { sent, fetch } = scriptedFetch();
    const client = new TelemetryClient({ token: TOKEN, origin: ORIGIN, fetch, log });
    let calls = 0;
    const slowFirst = () => new Promise<JsonValue>((resolve) => setTimeout(() => resolve(true), calls++ === 1 ? 500 : 0));
    const usage = createUsageTelemetry(client, slowFirst, log);
    usage.track("discord-auth", 1);
    usage.track("channel-join", 1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent[0]!.body).toBe('{"event":"discord-auth","status":1}\n{"event":"channel-join","status":1}');
  });

  it("never lets two uploads overlap, and the later one carries what arrived meanwhile", async () => {
    let endFirst: (response: Response) => void = () => {};
    const sentAt: Array<{ at: number; body: string }> = [];
    const fetch = vi.fn((_url: string, init: RequestInit) => {
      sentAt.push({ at: Date.now(), body: String(init.body) });
      if (sentAt.length === 1) return new Promise<Response>((resolve) => (endFirst = resolve));
      return Promise.resolve(new Response(null, { status: 204 }));
    });
    const usage = telemetry({ fetch });
    usage.track("pin", 1);
    await vi.advanceTimersByTimeAsync(1000);
    usage.track("channel-join", 1);
    usage.track("channel-join", 1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sentAt).toHaveLength(1);

    endFirst(new Response(null, { status: 204 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(sentAt).toHaveLength(2);
    expect(sentAt[1]!.body).toBe('{"event":"channel-join","status":1}\n{"event":"channel-join","status":1}');
  });
});

describe("retries and failures", () => {
  it("repeats after 503 replies 1, 2 and 4 seconds apart and ends normally on a 200", async () => {
    const { sent, fetch } = scriptedFetch([{ status: 503 }, { status: 503 }, { status: 503 }, { status: 200, body: '{"ingested":1}' }]);
    const usage = telemetry({ fetch });
    usage.track(Metric.Pin, 1);
    await vi.advanceTimersByTimeAsync(20_000);

    const first = sent[0]!.at;
    expect(sent.map((request) => request.at - first)).toEqual([0, 1000, 3000, 7000]);
    expect(new Set(sent.map((request) => request.body)).size).toBe(1);
    expect(failures).toEqual([]);
  });

  it.each([500, 502, 504])("repeats a %i reply", async (status) => {
    const { sent, fetch } = scriptedFetch([{ status }]);
    const usage = telemetry({ fetch });
    usage.track(Metric.Pin, 1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent).toHaveLength(2);
    expect(failures).toEqual([]);
  });

  it("sends a 400 once and fails with the reply's message", async () => {
    const { sent, fetch } = scriptedFetch([{ status: 400, body: '{"message":"invalid JSON on line 1"}' }]);
    const usage = telemetry({ fetch });
    usage.track(Metric.Pin, 1);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(sent).toHaveLength(1);
    expect(failures).toHaveLength(1);
    expect((failures[0] as Error).message).toBe("invalid JSON on line 1");
  });

  it.each([
    ["401", { status: 401, body: '{"message":"no"}' }, "Forbidden"],
    ["429", { status: 429, headers: { "X-IngestLimit-Reset": String(Date.parse("2026-03-01T12:00:00Z") / 1000 + 1 + 125) } }, "ingest limit exceeded, try again in 2m5s"],
    ["404 without a JSON reply", { status: 404, body: "not here" }, "ingest failed with status 404"],
    ["503 on the last attempt", { status: 503, body: '{"message":"unavailable"}' }, "unavailable"],
  ] as const)("fails a %s with its text", async (_name, reply, text) => {
    const replies: Reply[] = reply.status === 503 ? [reply, reply, reply, reply] : [reply];
    const attempts = replies.length;
    const { sent, fetch } = scriptedFetch(replies);
    const usage = telemetry({ fetch });
    usage.track(Metric.Pin, 1);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(sent).toHaveLength(attempts);
    expect((failures[0] as Error).message).toBe(text);
  });

  it("tries four times on network failures, then fails with the network error, and still sends later events", async () => {
    const failure: Reply = "network failure";
    const { sent, fetch } = scriptedFetch([failure, failure, failure, failure]);
    const usage = telemetry({ fetch });
    usage.track(Metric.Pin, 1);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(sent).toHaveLength(4);
    expect(failures).toHaveLength(1);
    expect(failures[0]).toBeInstanceOf(TypeError);
    expect((failures[0] as Error).message).toBe("Failed to fetch");

    usage.track(Metric.ChannelJoin, 1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent).toHaveLength(5);
    expect(failures).toHaveLength(1);
  });
});
