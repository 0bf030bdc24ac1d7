import { createServer } from "node:net";
import { fileURLToPath } from "node:url";
import { build, type Plugin } from "vite";
import type { TestProject } from "vitest/node";

export const uiDir = fileURLToPath(new URL("../..", import.meta.url));
export const pagesDir = fileURLToPath(new URL("./.out/pages", import.meta.url));
/** The page as a build with a crash-report address makes it, pointed at loopback fakes. */
export const crashReportingPagesDir = fileURLToPath(new URL("./.out/crash-reporting-pages", import.meta.url));
const fakeBridge = fileURLToPath(new URL("./fake-bridge/index.ts", import.meta.url));

/** The loopback ports the crash-reporting build's addresses name; the tests start their fakes there. */
export interface CrashReportingPorts {
  /** The fake crash-report service. */
  crashReport: number;
  /** The maker's services: the API origin and the telemetry ingest. */
  services: number;
}

declare module "vitest" {
  export interface ProvidedContext {
    crashReportingPorts: CrashReportingPorts;
  }
}

export const CRASH_REPORT_KEY = "0123456789abcdef0123456789abcdef";
export const TELEMETRY_TOKEN = "xaat-01234567-89ab-cdef-0123-456789abcdef";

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

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address !== null ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

async function buildPage(outDir: string, env: Record<string, string>): Promise<void> {
  const saved = Object.fromEntries(Object.keys(env).map((name) => [name, process.env[name]]));
  Object.assign(process.env, env);
  try {
    await build({
      root: uiDir,
      configFile: `${uiDir}/vite.config.ts`,
      logLevel: "warn",
      plugins: [installFakeBridgeFirst()],
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    for (const [name, value] of Object.entries(saved)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
}

/** Builds the page with the fake bridge in place of the shell bridge: once plain, once reporting crashes. */
export default async function setup(project: TestProject): Promise<void> {
  process.env.QUILLVANE_FAKE_BRIDGE = fakeBridge;
  await buildPage(pagesDir, {});
  const ports: CrashReportingPorts = { crashReport: await freePort(), services: await freePort() };
  await buildPage(crashReportingPagesDir, {
    VITE_CRASH_DSN: `http://${CRASH_REPORT_KEY}@127.0.0.1:${ports.crashReport}/1`,
    VITE_API_URL: `http://127.0.0.1:${ports.services}`,
    VITE_TELEMETRY_URL: `http://127.0.0.1:${ports.services}`,
    VITE_TELEMETRY_TOKEN: TELEMETRY_TOKEN,
  });
  project.provide("crashReportingPorts", ports);
}
