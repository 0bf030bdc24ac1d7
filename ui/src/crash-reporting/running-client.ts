import type { Routes } from "react-router-dom";

/** A started crash-report client. */
export interface RunningCrashReporting {
  /** The route table's container, reporting each route change to the client. */
  Routes: typeof Routes;
  /** Sends what the client still holds, then stops it. */
  close(): Promise<unknown>;
}
