import { Routes } from "react-router-dom";
import { API_URL, CRASH_DSN, CRASH_RELEASE } from "@/constants";
import { crashReportingOptions } from "./options";
import type { RunningCrashReporting } from "./running-client";

/** Loads and starts the client; null when the build carries no crash-report address. */
export type CrashReportingLoader = (() => Promise<RunningCrashReporting>) | null;

/**
 * The page's crash reporting: stopped until started, and stopped for good once
 * closed. The client's code is loaded by `start` and only when it will run.
 */
export class CrashReporter {
  private running: RunningCrashReporting | null = null;
  private closed = false;

  constructor(private readonly load: CrashReportingLoader) {}

  /** Starts the client when the build has an address and the user's `telemetry` option is on. */
  async start(telemetry: boolean): Promise<void> {
    if (this.load === null || !telemetry || this.closed || this.running !== null) return;
    const running = await this.load();
    if (this.closed) {
      await running.close();
      return;
    }
    this.running = running;
  }

  /** Closes the client when one runs; in any case nothing starts afterwards on this page. */
  async close(): Promise<void> {
    this.closed = true;
    const running = this.running;
    this.running = null;
    if (running !== null) await running.close();
  }

  get isRunning(): boolean {
    return this.running !== null;
  }

  /** The container the page's route table renders in. */
  get Routes(): typeof Routes {
    return this.running?.Routes ?? Routes;
  }
}

// The build replaces CRASH_DSN with its text, so a build without an address
// keeps neither this import nor the client's code.
export const crashReporter = new CrashReporter(
  CRASH_DSN === ""
    ? null
    : () => import("./client").then((client) => client.startClient(crashReportingOptions(CRASH_DSN, CRASH_RELEASE, API_URL))),
);

/** Closes the page's crash-report client; with none running it only keeps it from starting. */
export function closeCrashReporting(): void {
  crashReporter.close().catch((error: unknown) => console.error("the crash-report client did not close cleanly:", error));
}
