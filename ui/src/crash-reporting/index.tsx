import type { RoutesProps } from "react-router-dom";
import { crashReporter } from "./reporter";

export { closeCrashReporting } from "./reporter";

/**
 * Starts crash reporting for this page when the build carries a crash-report
 * address and the user's `telemetry` option is on; otherwise does nothing.
 * Resolves once the client runs (or will not run), before the page renders.
 */
export async function startCrashReporting(telemetry: boolean): Promise<void> {
  await crashReporter.start(telemetry);
}

/** The route table's container; reports route changes while crash reporting runs. */
export function PageRoutes(props: RoutesProps) {
  const Container = crashReporter.Routes;
  return <Container {...props} />;
}
