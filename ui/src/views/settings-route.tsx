import { lazy, Suspense } from "react";
import type { Update } from "../hooks/use-update";

/**
 * Loads the settings view's code, a script of its own: only the settings
 * window shows that view, so the overlay's page neither fetches nor runs it
 * before its first frame. The browser loads the script once per page, however
 * often this is called.
 */
export function loadSettingsView() {
  return import("./settings");
}

const SettingsView = lazy(() => loadSettingsView().then((module) => ({ default: module.SettingsView })));

/** The settings route's view; nothing is drawn until its code has loaded. */
export function SettingsRoute({ update }: { update: Update | null }) {
  return (
    <Suspense fallback={null}>
      <SettingsView update={update} />
    </Suspense>
  );
}
