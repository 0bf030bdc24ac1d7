// @vitest-environment jsdom
import { StrictMode } from "react";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const created = vi.fn();
vi.mock("../rpc/manager", () => ({
  SocketManager: class {
    constructor() {
      created();
    }
    init = vi.fn(async () => {});
  },
}));

const { useSocket } = await import("./use-socket");

function Root() {
  useSocket();
  return null;
}

async function mount(hash: string): Promise<() => void> {
  window.location.hash = hash;
  const container = document.createElement("div");
  const root = createRoot(container);
  await act(async () => {
    root.render(
      <StrictMode>
        <HashRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
          <Root />
        </HashRouter>
      </StrictMode>,
    );
  });
  return () => act(() => root.unmount());
}

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  created.mockClear();
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe("useSocket", () => {
  it.each(["#settings", "#/settings"])("creates no client in the settings window at %s", async (hash) => {
    const unmount = await mount(hash);
    expect(created).not.toHaveBeenCalled();
    unmount();
  });

  it("creates one client for the overlay root even when its start-up step runs twice", async () => {
    const unmount = await mount("");
    expect(created).toHaveBeenCalledTimes(1);
    expect(console.log).toHaveBeenCalledWith("Initializing websocket...");
    expect(console.log).toHaveBeenCalledWith("Socket already initialized");
    unmount();
  });
});
