import { Commands, type EventName, type PayloadOf } from "./commands";
import { shellGlobal } from "./global";
import { invoke } from "./invoke";

/** What a listener receives: the event's name, the listener's own id and the payload. */
export interface BridgeEvent<T> {
  event: EventName;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

/**
 * Listens to an event from any window or the shell. Resolves, once the shell has
 * registered the listener, with the function that removes it.
 */
export async function listen<E extends EventName>(
  event: E,
  handler: (event: BridgeEvent<PayloadOf<E>>) => void,
): Promise<UnlistenFn> {
  const global = shellGlobal();
  const callbackId = global.transformCallback((message) => handler(message as BridgeEvent<PayloadOf<E>>));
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

/** An event whose payload is null may be sent without one; every other event carries its payload. */
type EmitPayload<E extends EventName> = null extends PayloadOf<E> ? [payload?: PayloadOf<E>] : [payload: PayloadOf<E>];

/** Sends an event to every listener of that name in both windows, this page's own included. */
export async function emit<E extends EventName>(event: E, ...payload: EmitPayload<E>): Promise<void> {
  await invoke(Commands.eventEmit, { event, payload: payload[0] ?? null });
}
