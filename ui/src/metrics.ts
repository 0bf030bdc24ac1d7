import { isOn, type JsonValue } from "./config/record";
import { TELEMETRY_TOKEN, TELEMETRY_URL } from "./constants";

// Anonymised usage events, sent in batches to the telemetry service over the
// web view's own network access. Nothing is sent while the user's `telemetry`
// option is off or while the build carries no ingest token or service URL.

export { hash } from "./utils/hash";

export const QUILLVANE_DATASET = "quillvane-prod";

export const Metric = {
  DiscordAuthed: "discord-auth",
  DiscordUser: "discord-user",
  ChannelJoin: "channel-join",
  Pin: "pin",
} as const;

export type MetricName = (typeof Metric)[keyof typeof Metric];

/** Serialised as compact JSON with the keys in this order; nothing else is added. */
export type TelemetryEvent = { event: string; status: number } | { event: string; payload: unknown };

const BATCH_SIZE = 1000;
const BATCH_WAIT_MS = 1000;
const RETRY_DELAYS_MS = [1000, 2000, 4000];
const RETRIED_STATUSES = new Set([500, 502, 503, 504]);

type FetchFunction = (input: string, init: RequestInit) => Promise<Response>;

export interface TelemetryClientOptions {
  token: string;
  /** The service's API origin. */
  origin: string;
  fetch?: FetchFunction;
  /** Where an upload that failed for good goes; by default it becomes an unhandled rejection. */
  reportFailure?: (error: unknown) => void;
  log?: Pick<Console, "warn">;
}

/** The reply's error text when the service refuses an upload for good. */
async function failureText(response: Response): Promise<string> {
  if (response.status === 401) return "Forbidden";
  if (response.status === 429) return ingestLimitText(response.headers.get("X-IngestLimit-Reset"));
  const body: unknown = await response.json().catch(() => null);
  const message = typeof body === "object" && body !== null ? (body as { message?: unknown }).message : undefined;
  return typeof message === "string" ? message : `ingest failed with status ${response.status}`;
}

function ingestLimitText(resetHeader: string | null): string {
  const resetSeconds = Number(resetHeader);
  if (resetHeader === null || resetHeader.trim() === "" || !Number.isFinite(resetSeconds)) return "ingest limit exceeded";
  const secondsLeft = Math.max(0, Math.floor(resetSeconds - Date.now() / 1000));
  return `ingest limit exceeded, try again in ${Math.floor(secondsLeft / 60)}m${secondsLeft % 60}s`;
}

function wait(milliseconds: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

/** Sends one upload, repeating it after 1, 2 and 4 s on a network failure or a 500, 502, 503 or 504. */
async function upload(fetchFunction: FetchFunction, url: string, token: string, events: TelemetryEvent[]): Promise<void> {
  const request: RequestInit = {
    method: "POST",
    headers: [
      ["Accept", "application/json"],
      ["Content-Type", "application/x-ndjson"],
      ["Authorization", `Bearer ${token}`],
      ["Content-Encoding", ""],
    ],
    body: events.map((event) => JSON.stringify(event)).join("\n"),
  };
  for (let attempt = 0; ; attempt++) {
    let response: Response;
    try {
      response = await fetchFunction(url, request);
    } catch (networkError) {
      if (attempt >= RETRY_DELAYS_MS.length) throw networkError;
      await wait(RETRY_DELAYS_MS[attempt]!);
      continue;
    }
    if (RETRIED_STATUSES.has(response.status) && attempt < RETRY_DELAYS_MS.length) {
      await wait(RETRY_DELAYS_MS[attempt]!);
      continue;
    }
    if (response.status >= 400) throw new Error(await failureText(response));
    // 204 carries nothing; any other reply carries the ingest status, which nothing uses.
    await response.text();
    return;
  }
}

/**
 * Collects the events of one data set: a flush leaves 1000 ms after the last event
 * (each event restarts the wait), or at once when 1000 events wait or the last
 * upload ended more than 1000 ms ago. Uploads leave one at a time, in order.
 */
class UploadBatch {
  private pending: TelemetryEvent[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  private previousUpload: Promise<void> = Promise.resolve();
  private lastUploadEnded = Date.now();

  constructor(
    private readonly send: (events: TelemetryEvent[]) => Promise<void>,
    private readonly reportFailure: (error: unknown) => void,
  ) {}

  add(events: TelemetryEvent[]): void {
    this.pending.push(...events);
    clearTimeout(this.timer);
    if (this.pending.length >= BATCH_SIZE || Date.now() - this.lastUploadEnded > BATCH_WAIT_MS) {
      this.flush();
    } else {
      this.timer = setTimeout(() => this.flush(), BATCH_WAIT_MS);
    }
  }

  private flush(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    const events = this.pending;
    this.pending = [];
    const previous = this.previousUpload;
    const current = (async () => {
      await previous;
      try {
        if (events.length > 0) await this.send(events);
      } finally {
        this.lastUploadEnded = Date.now();
      }
    })();
    // A failed upload drops its events; later uploads are still attempted.
    this.previousUpload = current.catch((error: unknown) => this.reportFailure(error));
  }
}

export class TelemetryClient {
  /** False when the build carries no ingest token or no service URL: then nothing is ever sent. */
  readonly canSend: boolean;
  private readonly batches = new Map<string, UploadBatch>();
  private readonly fetchFunction: FetchFunction;
  private readonly reportFailure: (error: unknown) => void;

  constructor(private readonly options: TelemetryClientOptions) {
    const log = options.log ?? console;
    if (options.token === "") log.warn("[TELEMETRY] The build carries no telemetry ingest token: usage events are not sent");
    if (options.origin === "") log.warn("[TELEMETRY] The build carries no telemetry service URL: usage events are not sent");
    this.canSend = options.token !== "" && options.origin !== "";
    this.fetchFunction = options.fetch ?? ((input, init) => fetch(input, init));
    // Left unhandled on purpose: the page's console and the crash reporter's global handler see it.
    this.reportFailure = options.reportFailure ?? ((error) => void Promise.reject(error));
  }

  ingest(dataset: string, events: TelemetryEvent[]): void {
    if (!this.canSend) return;
    let batch = this.batches.get(dataset);
    if (batch === undefined) {
      const url = `${this.options.origin.replace(/\/+$/, "")}/v1/datasets/${encodeURIComponent(dataset)}/ingest`;
      batch = new UploadBatch((pending) => upload(this.fetchFunction, url, this.options.token, pending), this.reportFailure);
      this.batches.set(dataset, batch);
    }
    batch.add(events);
  }
}

export interface UsageTelemetry {
  /** Resolves once the `telemetry` option has been read (and the configuration loaded) and announced. */
  ready: Promise<void>;
  isTelemetryEnabled(): Promise<boolean>;
  track(name: string, status: number): void;
  trackEvent(name: string, payload: unknown): void;
}

/** The page's usage telemetry over a client and the page's `telemetry` option, read afresh for every event. */
export function createUsageTelemetry(
  client: TelemetryClient,
  telemetryOption: () => Promise<JsonValue>,
  log: Pick<Console, "info" | "warn"> = console,
): UsageTelemetry {
  const ready = telemetryOption().then((value) => {
    if (isOn(value)) log.info("[TELEMETRY] Usage telemetry is enabled");
    else log.warn("[TELEMETRY] Usage telemetry is being disabled because the user has disabled it");
  });
  const isTelemetryEnabled = async () => client.canSend && isOn(await telemetryOption());
  // One chain, so events are queued in the order of the calls whatever the guard's timing.
  let queue = Promise.resolve();
  const enqueue = (event: TelemetryEvent) => {
    queue = queue.then(async () => {
      if (await isTelemetryEnabled()) client.ingest(QUILLVANE_DATASET, [event]);
    });
  };
  return {
    ready,
    isTelemetryEnabled,
    track: (name, status) => enqueue({ event: name, status }),
    trackEvent: (name, payload) => enqueue({ event: name, payload }),
  };
}

/** A page's usage telemetry: the build's ingest token and service, and the page's `telemetry` option. */
export function pageUsageTelemetry(telemetryOption: () => Promise<JsonValue>): UsageTelemetry {
  return createUsageTelemetry(new TelemetryClient({ token: TELEMETRY_TOKEN, origin: TELEMETRY_URL }), telemetryOption);
}
