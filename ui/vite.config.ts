import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const srcDir = fileURLToPath(new URL("./src", import.meta.url));

// The page-side bridge is the one module that touches the shell's injected global.
// A browser-test build sets QUILLVANE_FAKE_BRIDGE to a replacement module so the
// pages run in a plain browser without the shell.
const bridgeModule = process.env.QUILLVANE_FAKE_BRIDGE ?? `${srcDir}/bridge/index.ts`;

export default defineConfig({
  plugins: [react()],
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
