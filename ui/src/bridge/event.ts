import { Commands } from "./commands";
import { shellGlobal } from "./global";
import { invoke } from "./invoke";

/** What a listener receives: the event's name, the listener's own id and the payload. */
export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

/**
 * Listens to an event from any window or the shell. Resolves, once the shell has
 * registered the listener, with the function that removes it.
 */
export async function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  const global = shellGlobal();
  const callbackId = global.transformCallback((message) => handler(message as BridgeEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke(Commands.eventListen, { event, target: { kind: "Any" }, handler: callbackId });
  } catch (error) {
    global.unregisterCallback(callbackId);
    throw error;
  }
  return async () => {
    global.unregisterCallback(callbackId);
    await invoke(Commands.eventUnlisten, { event, eventId });
  };
}

/** Sends an event to every listener of that name in both windows, this page's own included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke(Commands.eventEmit, { event, payload: payload ?? null });
}

/** Sends an event addressed to one window label. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke(Commands.eventEmitTo, { target: { kind: "AnyLabel", label }, event, payload: payload ?? null });
}
