import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { debugIds } from "./build/debug-ids";
import { sourceRelease } from "./build/release";
import { styleSheetFirst } from "./build/style-sheet-first";

const srcDir = fileURLToPath(new URL("./src", import.meta.url));

// The page-side bridge is the one module that touches the shell's injected global.
// A browser-test build sets QUILLVANE_FAKE_BRIDGE to a replacement module so the
// pages run in a plain browser without the shell.
const bridgeModule = process.env.QUILLVANE_FAKE_BRIDGE ?? `${srcDir}/bridge/index.ts`;

// A build with a crash-report address stamps its scripts with debug ids and
// names the sources' revision as its release; a build without one carries
// neither, nor any of the crash-report client's code.
const reportsCrashes = (process.env.VITE_CRASH_DSN ?? "") !== "";
if (reportsCrashes && (process.env.VITE_CRASH_RELEASE ?? "") === "") {
  const uiDir = fileURLToPath(new URL(".", import.meta.url));
  const { version } = JSON.parse(readFileSync(`${uiDir}package.json`, "utf8")) as { version: string };
  process.env.VITE_CRASH_RELEASE = sourceRelease(uiDir, version, (text) => console.warn(`warning: ${text}`));
}

export default defineConfig({
  plugins: [react(), ...(reportsCrashes ? [debugIds()] : []), styleSheetFirst()],
  base: "/",
  resolve: {
    alias: [
      { find: /^@\/bridge$/, replacement: bridgeModule },
      { find: /^@\//, replacement: `${srcDir}/` },
    ],
  },
  build: {
    sourcemap: true,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // Build settings as a real build would carry them, so frames show real values.
    env: { VITE_DISCORD_CLIENT_ID: "1234567890123456789", VITE_API_URL: "https://api.quillvane.test" },
  },
});
