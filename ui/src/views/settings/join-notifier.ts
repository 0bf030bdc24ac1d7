import type { JoinHistoryLogUser } from "../../store";
import { pageTimers, type Timers } from "../../utils/timers";
import { notificationBody } from "./join-history-log";

/** The most records a second notified one by one; beyond that a flood has begun. */
export const MAX_NOTIFICATIONS_PER_SECOND = 3;
/** How often, at most, the summary of a flood is shown again with its new counts. */
export const SUMMARY_INTERVAL_MS = 1000;
/** The summary's tag: each summary of a flood replaces the previous one in place. */
export const SUMMARY_TAG = "join-history-summary";

export interface JoinNotification {
  body: string;
  tag?: string;
}


/** "12 more joined, 9 more left": what a flood's summary says beyond the records notified one by one. */
export function summaryBody(joined: number, left: number): string {
  const parts = [];
  if (joined > 0) parts.push(`${joined} more joined`);
  if (left > 0) parts.push(`${left} more left`);
  return parts.join(", ");
}

/**
 * Turns join history records into desktop notifications: one per record at
 * ordinary rates. When records come faster than MAX_NOTIFICATIONS_PER_SECOND,
 * the rest of the flood is counted instead and shown as one summary, renewed
 * in place at most once per SUMMARY_INTERVAL_MS while records keep coming. A
 * whole interval without records ends the flood; records are then notified
 * one by one again.
 */
export class JoinNotifier {
  /** When each of the last second's one-by-one notifications was shown. */
  private recent: number[] = [];
  /** Records of the current flood not notified one by one; both 0 outside a flood. */
  private joined = 0;
  private left = 0;
  private countedSinceSummary = false;
  private summaryDue = false;

  constructor(
    private readonly show: (notification: JoinNotification) => void,
    private readonly timers: Timers = pageTimers,
  ) {}

  notify(record: Pick<JoinHistoryLogUser, "username" | "event">): void {
    const now = this.timers.now();
    this.recent = this.recent.filter((shownAt) => now - shownAt < 1000);
    const flooding = this.joined + this.left > 0;
    if (!flooding && this.recent.length < MAX_NOTIFICATIONS_PER_SECOND) {
      this.recent.push(now);
      this.show({ body: notificationBody(record) });
      return;
    }
    if (record.event === "leave") this.left += 1;
    else this.joined += 1;
    this.countedSinceSummary = true;
    this.scheduleSummary();
  }

  private scheduleSummary(): void {
    if (this.summaryDue) return;
    this.summaryDue = true;
    this.timers.setTimeout(() => this.summarise(), SUMMARY_INTERVAL_MS);
  }

  private summarise(): void {
    this.summaryDue = false;
    if (!this.countedSinceSummary) {
      // A quiet interval: the flood is over.
      this.joined = 0;
      this.left = 0;
      return;
    }
    this.countedSinceSummary = false;
    this.show({ body: summaryBody(this.joined, this.left), tag: SUMMARY_TAG });
    this.scheduleSummary();
  }
}
