import type { JoinHistoryLogUser } from "../store";
import { pageTimers, type Timers } from "../utils/timers";

/**
 * The payload of a "user-log-update" event: one join or leave record, or,
 * when several came close together, all of them in the order they were made.
 */
export type UserLogUpdatePayload = JoinHistoryLogUser | JoinHistoryLogUser[];

/** The records a "user-log-update" payload carries, in their order. */
export function userLogRecords(payload: UserLogUpdatePayload): JoinHistoryLogUser[] {
  return Array.isArray(payload) ? payload : [payload];
}

/**
 * The least time between two "user-log-update" events. Each event is a round
 * trip through the shell that costs the web process's main thread, which the
 * overlay and the settings page share: a flood of thousands of joins a second
 * sent one by one kept the overlay from answering for seconds.
 */
export const USER_LOG_INTERVAL_MS = 100;

type Waiting = { record: JoinHistoryLogUser; sent: () => void; failed: (error: unknown) => void };

/**
 * Sends join and leave records as "user-log-update" events. A record goes at
 * once, alone, unless an event went less than USER_LOG_INTERVAL_MS ago; then
 * it waits, and every record that comes meanwhile goes with it in one event
 * when the interval is over. So a flood costs a few events a second whatever
 * its rate, and nothing is lost or reordered.
 */
export class UserLogSender {
  private waiting: Waiting[] = [];
  private lastSentAt: number | null = null;
  private sendDue = false;

  constructor(
    private readonly emit: (payload: UserLogUpdatePayload) => Promise<void>,
    private readonly timers: Timers = pageTimers,
  ) {}

  /** Settles once the event that carries `record` has been sent, as that event's emit settles. */
  send(record: JoinHistoryLogUser): Promise<void> {
    return new Promise((sent, failed) => {
      this.waiting.push({ record, sent, failed });
      if (this.sendDue) return;
      const wait = this.lastSentAt === null ? 0 : this.lastSentAt + USER_LOG_INTERVAL_MS - this.timers.now();
      if (wait <= 0) {
        this.sendWaiting();
        return;
      }
      this.sendDue = true;
      this.timers.setTimeout(() => this.sendWaiting(), wait);
    });
  }

  private sendWaiting(): void {
    this.sendDue = false;
    const taken = this.waiting;
    this.waiting = [];
    this.lastSentAt = this.timers.now();
    const payload = taken.length === 1 ? taken[0].record : taken.map((waiting) => waiting.record);
    // Run at once; an emit that throws fails its records like one that rejects.
    new Promise<void>((emitted) => emitted(this.emit(payload))).then(
      () => taken.forEach((waiting) => waiting.sent()),
      (error: unknown) => taken.forEach((waiting) => waiting.failed(error)),
    );
  }
}
