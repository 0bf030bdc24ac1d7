import { useEffect, useState } from "react";
import { Events, getPin, listen, type PayloadOf } from "@/bridge";
import { Config } from "../config";

/** The shell event carrying the new pin state to every window. */
export const TOGGLE_PIN_EVENT = Events.togglePin;

/**
 * The shell's pin state as this page last learned it: false until the shell
 * answers, then each "toggle_pin" event. Each event is also stored in the
 * configuration. The stored value is never read back: every launch starts unpinned.
 */
export function usePin(): boolean {
  const [pin, setPin] = useState(false);

  useEffect(() => {
    const subscription = listen<PayloadOf<typeof TOGGLE_PIN_EVENT>>(TOGGLE_PIN_EVENT, (event) => {
      setPin(event.payload);
      void Config.set("pin", event.payload);
    });
    // A refused query or subscription is left to surface as an unhandled rejection.
    void getPin().then((value) => setPin(value));
    return () => {
      void subscription.then((unlisten) => unlisten());
    };
  }, []);

  return pin;
}
