import type { JoinHistoryLogUser } from "../../store";
import { embeddedName } from "../../utils/embedded-name";

/** The most records the join history keeps; the oldest goes first. */
export const MAX_LOG_LENGTH = 420;

/** The list with the records appended in their order, cut to the newest MAX_LOG_LENGTH records. */
export function appendRecords<T>(list: readonly T[], records: readonly T[]): T[] {
  const next = [...list.slice(Math.max(0, list.length + records.length - MAX_LOG_LENGTH)), ...records];
  return next.length > MAX_LOG_LENGTH ? next.slice(next.length - MAX_LOG_LENGTH) : next;
}

/**
 * The longest name a notification or a toast shows, in characters; a longer
 * one is cut and ends in "…". Discord's names are far shorter; the list and
 * the copied line keep names whole.
 */
export const MAX_SHOWN_NAME_LENGTH = 64;

/** "<name> (<event>) <@<id>> <t:<seconds>:R>": a Discord mention and a relative time, ready to paste. */
export function copyText(record: Pick<JoinHistoryLogUser, "username" | "event" | "id" | "timestamp">): string {
  return `${embeddedName(record.username)} (${record.event}) <@${record.id}> <t:${Math.trunc(record.timestamp / 1000)}:R>`;
}

/** The toast's description once a line was copied: "<name> (<event>) copied to clipboard". */
export function copiedText(record: Pick<JoinHistoryLogUser, "username" | "event">): string {
  return `${embeddedName(record.username, MAX_SHOWN_NAME_LENGTH)} (${record.event}) copied to clipboard`;
}

/** The notification's body: "JOINED <name>", or "LEFT <name>" for a leave. */
export function notificationBody(record: Pick<JoinHistoryLogUser, "username" | "event">): string {
  return `${(record.event === "leave" ? "left" : "joined").toUpperCase()} ${embeddedName(record.username, MAX_SHOWN_NAME_LENGTH)}`;
}

export const NOTIFICATION_TITLE = "Join History";
