import { fileURLToPath } from "node:url";
import { build, type Plugin } from "vite";

export const uiDir = fileURLToPath(new URL("../..", import.meta.url));
export const pagesDir = fileURLToPath(new URL("./.out/pages", import.meta.url));
const fakeBridge = fileURLToPath(new URL("./fake-bridge/index.ts", import.meta.url));

/**
 * The shell injects its global before any page script, whether or not the page
 * calls it; the fake does the same by being the entry's first import.
 */
function installFakeBridgeFirst(): Plugin {
  const entry = `${uiDir}src/main.tsx`;
  return {
    name: "install-fake-bridge-first",
    transform(code, id) {
      return id === entry ? `import "@/bridge";\n${code}` : null;
    },
  };
}

/** Builds the page once with the fake bridge in place of the shell bridge. */
export default async function setup(): Promise<void> {
  process.env.QUILLVANE_FAKE_BRIDGE = fakeBridge;
  await build({
    root: uiDir,
    configFile: `${uiDir}/vite.config.ts`,
    logLevel: "warn",
    plugins: [installFakeBridgeFirst()],
    build: { outDir: pagesDir, emptyOutDir: true },
  });
}
