import { Events } from "@/bridge";
import type { JoinHistoryLogUser } from "../../store";

/** The most records the join history keeps; the oldest goes first. */
export const MAX_LOG_LENGTH = 420;

/** The cross-window event by which the overlay reports each join and leave. */
export const USER_LOG_UPDATE_EVENT = Events.userLogUpdate;

/** The list with the record appended, cut to the newest MAX_LOG_LENGTH records. */
export function appendRecord<T>(list: readonly T[], record: T): T[] {
  const next = [...list, record];
  return next.length > MAX_LOG_LENGTH ? next.slice(next.length - MAX_LOG_LENGTH) : next;
}

/** "<name> (<event>) <@<id>> <t:<seconds>:R>": a Discord mention and a relative time, ready to paste. */
export function copyText(record: Pick<JoinHistoryLogUser, "username" | "event" | "id" | "timestamp">): string {
  return `${record.username ?? ""} (${record.event}) <@${record.id}> <t:${Math.trunc(record.timestamp / 1000)}:R>`;
}

/** The notification's body: "JOINED <name>", or "LEFT <name>" for a leave. */
export function notificationBody(record: Pick<JoinHistoryLogUser, "username" | "event">): string {
  return `${(record.event === "leave" ? "left" : "joined").toUpperCase()} ${record.username ?? ""}`;
}

export const NOTIFICATION_TITLE = "Join History";
