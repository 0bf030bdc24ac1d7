// The polyfill comes first so that every later module finds the standard promise operations.
import "./utils/promise-polyfill";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router-dom";
import { App } from "./App";
import { ThemeProvider } from "./components/theme-provider";
import { TooltipProvider } from "./components/ui/tooltip";
import { startCrashReporting } from "./crash-reporting";
import { telemetryReady } from "./metrics";
import "./index.css";

/** Local storage key of a chosen theme; nothing in the page writes it, so the theme is dark. */
const THEME_STORAGE_KEY = "quillvane-ui-theme";

function render(): void {
  const rootElement = document.getElementById("root");
  if (rootElement === null) throw new Error('the page has no element with the id "root"');
  const root = createRoot(rootElement);
  // The first tree renders and commits in this task, so the page can paint its
  // first content in the next frame instead of after React's scheduler has
  // yielded to the browser; every later update stays concurrent.
  flushSync(() =>
    root.render(
      <HashRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
        <TooltipProvider>
          <ThemeProvider defaultTheme="dark" storageKey={THEME_STORAGE_KEY}>
            <App />
          </ThemeProvider>
        </TooltipProvider>
      </HashRouter>,
    ),
  );
}

// Nothing renders, and so nothing connects to Discord, before the configuration
// has been read and the telemetry option is known; crash reporting starts, when
// it will, before the first render. A client that fails to start leaves the page
// without it, never without its views.
void telemetryReady
  .then(startCrashReporting)
  .catch((error: unknown) => console.error("crash reporting did not start:", error))
  .then(render);
