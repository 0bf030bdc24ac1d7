// The user's options as "config.json" holds them: the known keys and their
// defaults, how values are read, the deepest nesting a file may hold, and the
// file's text.

export const CONFIG_FILE_NAME = "config.json";
/** Where the content of a config.json that cannot be parsed is kept before the defaults replace it. */
export const CONFIG_BACKUP_FILE_NAME = "config.json.bak";

export type DirectionLR = "left" | "right" | "center";
export type DirectionTB = "top" | "bottom";

export interface QuillvaneConfig {
  pin: boolean;
  horizontal: DirectionLR;
  vertical: DirectionTB;
  telemetry: boolean;
  joinHistoryNotifications: boolean;
  showOnlyTalkingUsers: boolean;
  showOwnUser: boolean;
}

export type QuillvaneConfigKey = keyof QuillvaneConfig;

/** The defaults, in the order the file lists the known keys. */
export const DEFAULT_QUILLVANE_CONFIG: Readonly<QuillvaneConfig> = Object.freeze({
  pin: false,
  horizontal: "right",
  vertical: "bottom",
  telemetry: true,
  joinHistoryNotifications: false,
  showOnlyTalkingUsers: false,
  showOwnUser: true,
});

/**
 * The deepest nesting of objects and lists a config.json may hold, the record
 * itself counting as one level. Copying and writing a value recurse once per
 * level, and the indented form of a deep value grows with the square of its
 * depth, so a deeper file is treated like one that cannot be parsed.
 */
export const MAX_CONFIG_DEPTH = 32;

/** Whether JSON text nests objects and lists deeper than `limit`; brackets inside texts do not count. */
export function nestsDeeperThan(text: string, limit: number): boolean {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') {
      inString = true;
    } else if (c === "[" || c === "{") {
      if (++depth > limit) return true;
    } else if ((c === "]" || c === "}") && depth > 0) {
      depth--;
    }
  }
  return false;
}

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/**
 * The record as a page holds it. Values stay as the file held them, so a known
 * key may hold any JSON value; boolean options are read with `isOn`.
 */
export type ConfigRecord = Record<QuillvaneConfigKey, JsonValue> & { [key: string]: JsonValue };

/** A boolean option is off for false, null, 0 and the empty text, and on for every other value ("false" included). */
export function isOn(value: unknown): boolean {
  return Boolean(value);
}

export function isJsonObject(value: unknown): value is { [key: string]: JsonValue } {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The defaults in their order, each known key the stored value took, then the stored further keys in their order. */
export function mergeWithDefaults(stored: { [key: string]: JsonValue }): Map<string, JsonValue> {
  const record = new Map<string, JsonValue>(Object.entries(DEFAULT_QUILLVANE_CONFIG));
  for (const [key, value] of Object.entries(stored)) record.set(key, value);
  return record;
}

/**
 * The file's text: two-space indentation, one blank after each colon, members in
 * the record's order, no line feed after the closing brace.
 */
export function configText(record: Map<string, JsonValue>): string {
  const members = [...record].map(
    ([key, value]) => `  ${JSON.stringify(key)}: ${JSON.stringify(value, null, 2).replace(/\n/g, "\n  ")}`,
  );
  return `{\n${members.join(",\n")}\n}`;
}

