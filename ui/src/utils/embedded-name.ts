// A name from outside (a Discord member's) set into a text of our own: a
// notification body, a toast, a copied line. Whatever it holds, it must not
// cut the text, hide part of it or turn the text around it backwards.

/** U+0000–U+001F and U+007F: shown as their Control Pictures (␀, ␊, …) instead of acting. */
const C0_CONTROL = /[\u0000-\u001f\u007f]/g;
/** C1 controls (NEL among them) and the line and paragraph separators: they break lines and bidi isolation. */
const LINE_BREAKING = /[\u0080-\u009f\u2028\u2029]/g;
/** Half of a surrogate pair without its other half: no character at all. */
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
/** Explicit directional formatting: marks, embeddings, overrides and isolates. */
const BIDI_CONTROL = /\p{Bidi_Control}/u;

const FIRST_STRONG_ISOLATE = "\u2068";
const POP_DIRECTIONAL_ISOLATE = "\u2069";
const ISOLATE_INITIATORS = new Set(["\u2066", "\u2067", "\u2068"]);

function controlPicture(control: string): string {
  const code = control.charCodeAt(0);
  return String.fromCharCode(code === 0x7f ? 0x2421 : 0x2400 + code);
}

/**
 * Every character printable: controls become visible characters (a NUL no
 * longer ends the text, a line feed no longer starts a line), and a lone
 * surrogate becomes U+FFFD.
 */
export function printableText(text: string): string {
  return text.replace(C0_CONTROL, controlPicture).replace(LINE_BREAKING, "\ufffd").replace(LONE_SURROGATE, "\ufffd");
}

/** At most `maxLength` characters (code points); a longer text keeps `maxLength` − 1 of them and ends in "…". */
export function cutWithEllipsis(text: string, maxLength: number): string {
  if (text.length <= maxLength) return text;
  const characters = Array.from(text);
  if (characters.length <= maxLength) return text;
  return `${characters.slice(0, maxLength - 1).join("")}…`;
}

/**
 * A text holding directional formatting, wrapped in FSI … PDI so that its
 * overrides and embeddings end with it and it reads in its own direction
 * without turning the text around it. Its own isolates are balanced first: a
 * stray PDI would close the wrapper early, an unclosed initiator would take
 * the wrapper's PDI. Texts without directional formatting stay as they are.
 */
export function isolatedDirection(text: string): string {
  if (!BIDI_CONTROL.test(text)) return text;
  let open = 0;
  let balanced = "";
  for (const character of text) {
    if (ISOLATE_INITIATORS.has(character)) {
      open += 1;
    } else if (character === POP_DIRECTIONAL_ISOLATE) {
      if (open === 0) {
        balanced += "\ufffd";
        continue;
      }
      open -= 1;
    }
    balanced += character;
  }
  return `${FIRST_STRONG_ISOLATE}${balanced}${POP_DIRECTIONAL_ISOLATE.repeat(open)}${POP_DIRECTIONAL_ISOLATE}`;
}

/**
 * A name ready to be set into a text: controls visible, cut to `maxLength`
 * characters when one is given, directional formatting isolated.
 */
export function embeddedName(name: unknown, maxLength?: number): string {
  const visible = printableText(typeof name === "string" ? name : name === undefined || name === null ? "" : String(name));
  return isolatedDirection(maxLength === undefined ? visible : cutWithEllipsis(visible, maxLength));
}
