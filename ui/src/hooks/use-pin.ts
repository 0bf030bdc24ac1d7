import { useEffect, useState } from "react";
import { Events, getPin, listen } from "@/bridge";
import { usePageServices } from "../page-services";

/**
 * The shell's pin state as this page last learned it: false until the shell
 * answers, then each "toggle_pin" event. Each event is also stored in the
 * configuration. The stored value is never read back: every launch starts unpinned.
 */
export function usePin(): boolean {
  const [pin, setPin] = useState(false);
  const { config } = usePageServices();

  useEffect(() => {
    // The shell sends the new pin state to every window.
    const subscription = listen(Events.togglePin, (event) => {
      setPin(event.payload);
      void config.set("pin", event.payload);
    });
    // A refused query or subscription is left to surface as an unhandled rejection.
    void getPin().then((value) => setPin(value));
    return () => {
      void subscription.then((unlisten) => unlisten());
    };
  }, [config]);

  return pin;
}
