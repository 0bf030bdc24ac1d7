// What the crash-report client is started with. Everything not named here keeps
// the client's defaults (environment "production", 100 breadcrumbs, session
// tracking, reports of dropped events, replay masking of all text, inputs and media).

export interface CrashReportingOptions {
  /** The crash-report service's project address, with the project's public client key. */
  dsn: string;
  /** The revision of the sources the page was built from. */
  release: string;
  /** Every page load and route change is traced. */
  tracesSampleRate: number;
  /** Requests whose URL matches one of these carry the client's trace headers. */
  tracePropagationTargets: Array<string | RegExp>;
  /** One session in ten is recorded from its start. */
  replaysSessionSampleRate: number;
  /** Every other session is recorded into a buffer that goes out with an error report. */
  replaysOnErrorSampleRate: number;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

/**
 * Trace headers go to any URL containing "localhost" (the page's own origin
 * does) and to the maker's API, but only below its "/api" path.
 */
export function tracePropagationTargets(apiOrigin: string): Array<string | RegExp> {
  const origin = apiOrigin.replace(/\/+$/, "");
  return origin === "" ? ["localhost"] : ["localhost", new RegExp(`^${escapeRegExp(origin)}/api`)];
}

export function crashReportingOptions(dsn: string, release: string, apiOrigin: string): CrashReportingOptions {
  return {
    dsn,
    release,
    tracesSampleRate: 1.0,
    tracePropagationTargets: tracePropagationTargets(apiOrigin),
    replaysSessionSampleRate: 0.1,
    replaysOnErrorSampleRate: 1.0,
  };
}
