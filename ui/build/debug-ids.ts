import { createHash } from "node:crypto";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Plugin } from "vite";

// Stamps every script of the bundle with a debug id, the way the crash-report
// client expects: a first line registers the id under the script's own stack
// trace (from which the client learns the script's URL), a "//# debugId="
// comment names it at the end, and the script's source map carries the same id
// as "debug_id". The service matches a report's stack frames with the source
// maps kept for this build by that id.

/** A UUID in the version 4 layout derived from the script's code: the same code always gets the same id. */
export function debugIdOf(code: string): string {
  const digits = createHash("sha256").update(code).digest("hex").slice(0, 32).split("");
  digits[12] = "4";
  digits[16] = ((parseInt(digits[16]!, 16) & 0x3) | 0x8).toString(16);
  const hex = digits.join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** One line registering `id` in the client's table of debug ids, keyed by this line's own stack. */
export function debugIdLine(id: string): string {
  return (
    "!function(){try{var g=globalThis,s=new g.Error().stack;" +
    `s&&(g._sentryDebugIds=g._sentryDebugIds||{},g._sentryDebugIds[s]="${id}",g._sentryDebugIdIdentifier="sentry-dbid-${id}")` +
    "}catch(e){}}();"
  );
}

const SOURCE_MAP_COMMENT = /\n\/\/# sourceMappingURL=[^\n]*\n?$/;

/** The script with its stamp: the registering line first, the id comment before the source-map comment. */
export function stampScript(code: string, id: string): string {
  const mapComment = SOURCE_MAP_COMMENT.exec(code);
  const body = mapComment === null ? code : code.slice(0, mapComment.index);
  return `${debugIdLine(id)}\n${body}\n//# debugId=${id}${mapComment === null ? "" : mapComment[0]}`;
}

/** The script's source map once a line has been put before the script: every mapping moves down one line. */
export function stampSourceMap(mapText: string, id: string): string {
  const map = JSON.parse(mapText) as { mappings: string };
  return JSON.stringify({ ...map, mappings: `;${map.mappings}`, debug_id: id, debugId: id });
}

export function debugIds(): Plugin {
  return {
    name: "quillvane-debug-ids",
    apply: "build",
    // On the files as written: every other step (minifying, rewriting the
    // preloads of dynamic imports) has changed the scripts and their maps by then.
    async writeBundle(options, bundle) {
      const outDir = options.dir ?? ".";
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== "chunk") continue;
        const mapFile = chunk.sourcemapFileName ?? `${chunk.fileName}.map`;
        if (!(mapFile in bundle)) this.error(`${chunk.fileName} has no source map to carry its debug id`);
        const scriptPath = join(outDir, chunk.fileName);
        const mapPath = join(outDir, mapFile);
        const code = await readFile(scriptPath, "utf8");
        const id = debugIdOf(code);
        await writeFile(scriptPath, stampScript(code, id));
        await writeFile(mapPath, stampSourceMap(await readFile(mapPath, "utf8"), id));
      }
    },
  };
}
