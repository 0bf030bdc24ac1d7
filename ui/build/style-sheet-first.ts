import type { Plugin } from "vite";

// Vite writes the page's module script before its style sheet, so the page
// asks for the 380 KB script first and the 24 KB style sheet after it. The
// shell answers the page's requests one after the other from the asset table,
// and WebKit shows nothing of a new page until a layout finds its style sheets
// in, so the style sheet could still be on its way when the script ran, and the
// layout of the empty page before the first render (main.tsx) did not yet let
// WebKit start the first frame (on a software renderer, compiling the
// compositor's shaders). With the style sheet named first, it is in by then.

const MODULE_SCRIPT = /[ \t]*<script type="module"[^>]*><\/script>\n?/;
const STYLE_SHEET = /[ \t]*<link rel="stylesheet"[^>]*>\n?/g;

/** The document with every style sheet link moved to just before its module script; unchanged when it has none. */
export function styleSheetsBeforeScript(html: string): string {
  const script = MODULE_SCRIPT.exec(html);
  if (script === null) return html;
  const links = [...html.slice(script.index).matchAll(STYLE_SHEET)].map((match) => match[0]);
  if (links.length === 0) return html;
  const head = html.slice(0, script.index);
  const rest = html.slice(script.index).replace(STYLE_SHEET, "");
  return head + links.join("") + rest;
}

/** Applies `styleSheetsBeforeScript` to the built page, after Vite has written its tags. */
export function styleSheetFirst(): Plugin {
  return {
    name: "quillvane-style-sheet-first",
    apply: "build",
    transformIndexHtml: { order: "post", handler: styleSheetsBeforeScript },
  };
}
