// The polyfill comes first so that every later module finds the standard promise operations.
import "./utils/promise-polyfill";
// Next, so that the configuration file is read while the modules below initialise.
import { pageConfig as config, pageTelemetry as telemetry } from "./page-config";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router-dom";
import { App } from "./App";
import { ThemeProvider } from "./components/theme-provider";
import { TooltipProvider } from "./components/ui/tooltip";
import { isOn } from "./config/record";
import { startCrashReporting } from "./crash-reporting";
import { PageServicesContext, type PageServices } from "./page-services";
import { shellSessionEnvironment } from "./rpc/shell-session-environment";
import { useAppStore } from "./store";
import "./index.css";

/** Local storage key of a chosen theme; nothing in the page writes it, so the theme is dark. */
const THEME_STORAGE_KEY = "quillvane-ui-theme";

const services: PageServices = {
  config,
  telemetry,
  session: shellSessionEnvironment(() => useAppStore.getState(), telemetry),
};

function render(): void {
  const rootElement = document.getElementById("root");
  if (rootElement === null) throw new Error('the page has no element with the id "root"');
  const root = createRoot(rootElement);
  // The first tree renders and commits in this task, so the page can paint its
  // first content in the next frame instead of after React's scheduler has
  // yielded to the browser; every later update stays concurrent.
  flushSync(() =>
    root.render(
      <PageServicesContext.Provider value={services}>
        <HashRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
          <TooltipProvider>
            <ThemeProvider defaultTheme="dark" storageKey={THEME_STORAGE_KEY}>
              <App />
            </ThemeProvider>
          </TooltipProvider>
        </HashRouter>
      </PageServicesContext.Provider>,
    ),
  );
}

/**
 * Resolves once WebKit has laid out the page as it stands, still empty, and has
 * had a turn to act on that layout. WebKit shows nothing of a new page until a
 * layout finds it ready, and then builds its compositor's first frame, which on
 * a software renderer means compiling its shaders for 100 ms or more. Without
 * this the first layout would come with the first render, and that compiling
 * would only start once the content is there; with it, it runs while the tree
 * renders. A hidden page has no frame to hurry and renders at once.
 */
function laidOutEmpty(): Promise<void> {
  if (document.visibilityState !== "visible") return Promise.resolve();
  document.body.getBoundingClientRect();
  // A posted message, not a timer: the turn comes however the page's timers run.
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

// Nothing renders, and so nothing connects to Discord, before the configuration
// has been read and the telemetry option is known; crash reporting starts, when
// it will, before the first render. A client that fails to start leaves the page
// without it, never without its views.
void telemetry.ready
  .then(async () => startCrashReporting(isOn(await config.get("telemetry"))))
  .catch((error: unknown) => console.error("crash reporting did not start:", error))
  .then(laidOutEmpty)
  .then(render);
