import { app, emit, os, setPin } from "@/bridge";
import { API_URL } from "../constants";
import type { UsageTelemetry } from "../metrics";
import type { AppStore } from "../store";
import { hash } from "../utils/hash";
import type { SessionEnvironment } from "./manager";
import { exchangeAuthorizationCode } from "./token-exchange";
import { WebSocket } from "./websocket";

/** The overlay client's reach in a page: the shell's facilities, the web view, the page's store and its usage telemetry. */
export function shellSessionEnvironment(
  store: () => AppStore,
  telemetry: Pick<UsageTelemetry, "track" | "trackEvent">,
): SessionEnvironment {
  return {
    connect: (url, options) => WebSocket.connect(url, options),
    exchangeCode: (code) => exchangeAuthorizationCode(API_URL, code),
    appVersion: () => app.getVersion(),
    setPin: (value) => setPin(value),
    emit: (event, payload) => emit(event, payload),
    osType: () => os.type(),
    track: (name, status) => telemetry.track(name, status),
    trackEvent: (name, payload) => telemetry.trackEvent(name, payload),
    hash: (data) => hash(data),
    storage: () => window.localStorage,
    watchStorage: (listener) => window.addEventListener("storage", listener),
    locationHash: () => window.location.hash,
    now: () => Date.now(),
    store,
  };
}
