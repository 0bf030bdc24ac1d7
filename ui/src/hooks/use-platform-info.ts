import { useEffect, useState } from "react";
import { app, os, path } from "@/bridge";

/** The application's, the runtime's and the operating system's names and versions, and the configuration folder. */
export interface PlatformInfo {
  appVersion: string;
  shellVersion: string;
  os: string;
  kernalVersion: string;
  arch: string;
  name: string;
  /** True when the product name contains "Canary". */
  canary: boolean;
  /** The application configuration folder; "" in the overlay, which may not ask for it. */
  configDir: string;
}

export const EMPTY_PLATFORM_INFO: Readonly<PlatformInfo> = Object.freeze({
  appVersion: "",
  shellVersion: "",
  os: "",
  kernalVersion: "",
  arch: "",
  name: "",
  canary: false,
  configDir: "",
});

/** A request's answer, or "" when it failed (the failure goes to the console). */
function settledText(result: PromiseSettledResult<string>): string {
  if (result.status === "fulfilled") return result.value;
  console.error(result.reason);
  return "";
}

/** The injected OS value, or "" when the page runs without them. */
function osValue(read: () => string): string {
  try {
    return read();
  } catch (error) {
    console.error(error);
    return "";
  }
}

/**
 * Asks, once each time the calling component is created, for the runtime
 * version, the application version, the configuration folder and the product
 * name, all at once; the values are set together when all four have settled.
 */
export function usePlatformInfo(): PlatformInfo {
  const [info, setInfo] = useState<PlatformInfo>(EMPTY_PLATFORM_INFO);

  useEffect(() => {
    let mounted = true;
    void Promise.allSettled([app.getRuntimeVersion(), app.getVersion(), path.appConfigDir(), app.getName()]).then(
      ([shellVersion, appVersion, configDir, name]) => {
        if (!mounted) return;
        const productName = settledText(name);
        setInfo({
          appVersion: settledText(appVersion),
          shellVersion: settledText(shellVersion),
          os: osValue(os.platform),
          kernalVersion: osValue(os.version),
          arch: osValue(os.arch),
          name: productName,
          canary: productName.includes("Canary"),
          configDir: settledText(configDir),
        });
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  return info;
}

/** The commit of a canary version "<release>-canary.<commit>": the part after the first "." of the part after the first "-". */
export function canaryVersionToCommit(version: string): string | undefined {
  const pieces = version.split("-");
  if (pieces.length < 2 || pieces[1] === "") return undefined;
  return pieces[1].split(".")[1];
}
