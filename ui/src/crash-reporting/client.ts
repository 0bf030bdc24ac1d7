// The crash-report client itself. This module is loaded only when crash
// reporting will start, so pages without it never fetch or parse this code.
import * as Sentry from "@sentry/react";
import { useEffect } from "react";
import { createRoutesFromChildren, matchRoutes, Routes, useLocation, useNavigationType } from "react-router-dom";
import type { CrashReportingOptions } from "./options";
import type { RunningCrashReporting } from "./running-client";

/**
 * Starts the client with its default integrations plus tracing of page loads
 * and of the hash router's route changes, and session replay. Its global
 * handlers report uncaught errors and unhandled rejections from here on.
 */
export function startClient(options: CrashReportingOptions): RunningCrashReporting {
  Sentry.init({
    dsn: options.dsn,
    release: options.release,
    integrations: [
      Sentry.reactRouterBrowserTracingIntegration({
        useEffect,
        useLocation,
        useNavigationType,
        createRoutesFromChildren,
        matchRoutes,
      }),
      Sentry.replayIntegration(),
    ],
    tracesSampleRate: options.tracesSampleRate,
    tracePropagationTargets: options.tracePropagationTargets,
    replaysSessionSampleRate: options.replaysSessionSampleRate,
    replaysOnErrorSampleRate: options.replaysOnErrorSampleRate,
  });
  return {
    Routes: Sentry.wrapReactRouterRouting(Routes),
    close: () => Sentry.close(),
  };
}
