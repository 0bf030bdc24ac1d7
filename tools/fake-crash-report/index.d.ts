import type { IncomingHttpHeaders } from "node:http";

export interface EnvelopeItem {
  header: { type: string; length?: number; [key: string]: unknown };
  /** Parsed JSON for JSON items (event, transaction, session, replay_event, …); the raw bytes otherwise. */
  payload: any;
}

export interface Envelope {
  header: Record<string, unknown>;
  items: EnvelopeItem[];
}

export interface RecordedRequest {
  seq: number;
  at: number;
  method: string;
  path: string;
  query: Record<string, string>;
  headers: IncomingHttpHeaders;
  body: Buffer;
  /** The parsed envelope of a POST to the envelope endpoint; null otherwise. */
  envelope: Envelope | null;
  /** Why the body could not be parsed as an envelope. */
  error: string | null;
}

export interface ReceivedItem {
  type: string;
  header: EnvelopeItem["header"];
  payload: any;
  envelope: Record<string, unknown>;
  request: RecordedRequest;
}

export interface FakeCrashReport {
  origin: string;
  port: number;
  /** The project address that points a build at this fake. */
  dsn: string;
  requests(): RecordedRequest[];
  items(): ReceivedItem[];
  events(): any[];
  waitForItems(accept: (item: ReceivedItem) => boolean, options?: { count?: number; timeout?: number }): Promise<ReceivedItem[]>;
  clear(): void;
  close(): Promise<void>;
}

export class WaitTimeout extends Error {}

export function parseEnvelope(body: Uint8Array): Envelope;

export function startFakeCrashReport(options?: {
  port?: number;
  host?: string;
  key?: string;
  project?: number;
}): Promise<FakeCrashReport>;
