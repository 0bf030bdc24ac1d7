// A bare page for the browser tests of the configuration: the real configuration
// and telemetry modules over the fake shell bridge, handed to the test on `window`.
import { emit } from "@/bridge";
import { Config } from "@/config";
import { telemetryReady } from "@/metrics";

void telemetryReady.then(() => {
  (window as unknown as { quillvane: unknown }).quillvane = { Config, emit };
});
