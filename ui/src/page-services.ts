import { createContext, useContext } from "react";
import type { ConfigStore } from "./config/config-store";
import type { UsageTelemetry } from "./metrics";
import type { SessionEnvironment } from "./rpc/manager";

/** What the page's views reach beyond themselves; the page's entry builds it once and hands it down. */
export interface PageServices {
  /** The page's copy of the user's options. */
  config: ConfigStore;
  telemetry: Pick<UsageTelemetry, "track">;
  /** Everything the overlay's Discord client reaches outside itself. */
  session: SessionEnvironment;
}

export const PageServicesContext = createContext<PageServices | null>(null);

/** The page's services; a view rendered outside the page's provider fails here, at once and clearly. */
export function usePageServices(): PageServices {
  const services = useContext(PageServicesContext);
  if (services === null) throw new Error("the view is rendered outside the page's services provider");
  return services;
}
