import { ConfigStore } from "./config/config-store";
import { shellConfigFolder, shellEvents } from "./config/shell-adapters";
import { closeCrashReporting } from "./crash-reporting";
import { pageUsageTelemetry } from "./metrics";

// The page's copy of the user's options and its usage telemetry, made as this
// module initialises. The page's entry imports it ahead of its other modules, so
// the configuration file is read while they initialise instead of after them;
// the page still renders only once the read is answered. A loaded file that
// turns telemetry off closes the crash-report client.

export const pageConfig = new ConfigStore(shellConfigFolder, shellEvents, { onTelemetryOff: closeCrashReporting });

export const pageTelemetry = pageUsageTelemetry(() => pageConfig.get("telemetry"));
