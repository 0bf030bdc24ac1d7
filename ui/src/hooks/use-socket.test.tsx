// @vitest-environment jsdom
import { StrictMode } from "react";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PageServicesContext, type PageServices } from "../page-services";

const created = vi.fn();
vi.mock("../rpc/manager", () => ({
  SocketManager: class {
    constructor(session: unknown) {
      created(session);
    }
    init = vi.fn(async () => {});
  },
}));

const { useSocket } = await import("./use-socket");

/** The page's services as far as the hook reaches: the client's environment, which the client is handed as it is. */
const services = { session: { name: "the page's session environment" } } as unknown as PageServices;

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
        <PageServicesContext.Provider value={services}>
          <HashRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
            <Root />
          </HashRouter>
        </PageServicesContext.Provider>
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
    expect(created).toHaveBeenCalledWith(services.session);
    expect(console.log).toHaveBeenCalledWith("Initializing websocket...");
    expect(console.log).toHaveBeenCalledWith("Socket already initialized");
    unmount();
  });
});
