import { useEffect, useRef } from "react";
import { useNavigate } from "react-router-dom";
import { usePageServices } from "../page-services";
import { SocketManager } from "../rpc/manager";
import { isSettingsHash } from "../routes";

/**
 * Starts the overlay's Discord client once per page load, handing it the
 * router's navigation. The settings window never creates one.
 */
export function useSocket(): SocketManager | null {
  const navigate = useNavigate();
  const { session } = usePageServices();
  // The router hands out a new navigation function as the route changes; the
  // client always calls the latest one.
  const latestNavigate = useRef(navigate);
  latestNavigate.current = navigate;
  const client = useRef<SocketManager | null>(null);

  useEffect(() => {
    if (isSettingsHash(window.location.hash)) return;
    if (client.current !== null) {
      console.log("Socket already initialized");
      return;
    }
    console.log("Initializing websocket...");
    const manager = new SocketManager(session);
    client.current = manager;
    // Not awaited: a start-up failure surfaces as an unhandled rejection.
    void manager.init((route) => latestNavigate.current(route));
    // The client lives as long as the page; nothing to undo.
  }, [session]);

  return client.current;
}
