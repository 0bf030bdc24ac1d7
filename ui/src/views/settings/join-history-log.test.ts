import { describe, expect, it } from "vitest";
import { copiedText, copyText, MAX_SHOWN_NAME_LENGTH, notificationBody } from "./join-history-log";

const FSI = "\u2068";
const PDI = "\u2069";
const RLO = "\u202e";
const LONG = "x".repeat(100 * 1024);
const CUT = `${"x".repeat(MAX_SHOWN_NAME_LENGTH - 1)}…`;

const record = (username: unknown, event: "join" | "leave" = "join") =>
  ({ username, event, id: "42", timestamp: 1_700_000_000_999 }) as { username: string; event: "join" | "leave"; id: string; timestamp: number };

describe("texts that carry a member's name", () => {
  // name → notification body, copied line, toast description
  it.each([
    ["an ordinary name", "Nelly", "JOINED Nelly", "Nelly (join) <@42> <t:1700000000:R>", "Nelly (join) copied to clipboard"],
    ["markup", "<b>Nelly</b>", "JOINED <b>Nelly</b>", "<b>Nelly</b> (join) <@42> <t:1700000000:R>", "<b>Nelly</b> (join) copied to clipboard"],
    ["a NUL", "a\u0000b", "JOINED a␀b", "a␀b (join) <@42> <t:1700000000:R>", "a␀b (join) copied to clipboard"],
    ["C0 controls", "a\nb\rc\td\u001be\u007f", "JOINED a␊b␍c␉d␛e␡", "a␊b␍c␉d␛e␡ (join) <@42> <t:1700000000:R>", "a␊b␍c␉d␛e␡ (join) copied to clipboard"],
    ["line breaks past C0", "a\u0085b\u2028c\u2029d", "JOINED a�b�c�d", "a�b�c�d (join) <@42> <t:1700000000:R>", "a�b�c�d (join) copied to clipboard"],
    ["a right-to-left override", `${RLO}txt.exe`, `JOINED ${FSI}${RLO}txt.exe${PDI}`, `${FSI}${RLO}txt.exe${PDI} (join) <@42> <t:1700000000:R>`, `${FSI}${RLO}txt.exe${PDI} (join) copied to clipboard`],
    ["a stray PDI before an override", `${PDI}${RLO}x`, `JOINED ${FSI}\ufffd${RLO}x${PDI}`, `${FSI}\ufffd${RLO}x${PDI} (join) <@42> <t:1700000000:R>`, `${FSI}\ufffd${RLO}x${PDI} (join) copied to clipboard`],
    ["an unclosed isolate", "\u2067x", `JOINED ${FSI}\u2067x${PDI}${PDI}`, `${FSI}\u2067x${PDI}${PDI} (join) <@42> <t:1700000000:R>`, `${FSI}\u2067x${PDI}${PDI} (join) copied to clipboard`],
    ["lone surrogates", "a\ud800b\udc00", "JOINED a\ufffdb\ufffd", "a\ufffdb\ufffd (join) <@42> <t:1700000000:R>", "a\ufffdb\ufffd (join) copied to clipboard"],
    ["a 100 KB name", LONG, `JOINED ${CUT}`, `${LONG} (join) <@42> <t:1700000000:R>`, `${CUT} (join) copied to clipboard`],
    ["no name", undefined, "JOINED ", " (join) <@42> <t:1700000000:R>", " (join) copied to clipboard"],
  ])("%s", (_, name, body, line, toast) => {
    expect(notificationBody(record(name))).toBe(body);
    expect(copyText(record(name))).toBe(line);
    expect(copiedText(record(name))).toBe(toast);
  });

  it("cuts a long name between characters, never inside a surrogate pair", () => {
    const body = notificationBody(record("😀".repeat(MAX_SHOWN_NAME_LENGTH + 1), "leave"));
    expect(body).toBe(`LEFT ${"😀".repeat(MAX_SHOWN_NAME_LENGTH - 1)}…`);
    expect(body).not.toMatch(/[\ud800-\udbff](?![\udc00-\udfff])/);
    expect(notificationBody(record("😀".repeat(MAX_SHOWN_NAME_LENGTH)))).toBe(`JOINED ${"😀".repeat(MAX_SHOWN_NAME_LENGTH)}`);
  });

  it("cuts before isolating, so an override cut off still ends with the name", () => {
    const name = `${"x".repeat(MAX_SHOWN_NAME_LENGTH - 2)}${RLO}abc`;
    expect(notificationBody(record(name))).toBe(`JOINED ${FSI}${"x".repeat(MAX_SHOWN_NAME_LENGTH - 2)}${RLO}…${PDI}`);
  });
});
