// A bare page for the browser tests of the configuration: the real configuration
// and telemetry modules over the fake shell bridge, built as the page's entry
// builds them and handed to the test on `window`.
import { emit } from "@/bridge";
import { ConfigStore } from "@/config/config-store";
import { shellConfigFolder, shellEvents } from "@/config/shell-adapters";
import { pageUsageTelemetry } from "@/metrics";

const Config = new ConfigStore(shellConfigFolder, shellEvents);
const telemetry = pageUsageTelemetry(() => Config.get("telemetry"));

void telemetry.ready.then(() => {
  (window as unknown as { quillvane: unknown }).quillvane = { Config, emit };
});
