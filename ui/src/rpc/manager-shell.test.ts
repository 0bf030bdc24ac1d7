import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeFakeGlobal } from "../bridge/fake-global.test-support";
import { API_URL, APP_ID } from "../constants";
import { useAppStore } from "../store";
import { SocketManager } from "./manager";
import { MemoryStorage } from "./session-fixture.test-support";
import { shellSessionEnvironment } from "./shell-session-environment";

// The client wired to the shell bridge (the real transport over a fake shell global).

function installShell(connect: (args: { onMessage: { onmessage: (message: unknown) => void } }) => unknown) {
  const fake = makeFakeGlobal((cmd, args) => {
    if (cmd === "plugin:app|version") return "0.6.2";
    if (cmd === "plugin:websocket|connect") return connect(args as never);
    return null;
  });
  vi.stubGlobal("window", {
    __QUILLVANE__: fake.global,
    localStorage: new MemoryStorage(),
    location: { hash: "" },
    addEventListener: () => {},
  });
  return fake;
}

/** The client as a page builds it, with usage telemetry that records nothing. */
function shellClient(): SocketManager {
  return new SocketManager(shellSessionEnvironment(() => useAppStore.getState(), { track() {}, trackEvent() {} }));
}

beforeEach(() => {
  useAppStore.setState(useAppStore.getInitialState(), true);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the client over the shell bridge", () => {
  it("answers a READY that arrived before the connect reply", async () => {
    const fake = installShell(({ onMessage }) => {
      onMessage.onmessage({ type: "Text", data: '{"cmd":"DISPATCH","evt":"READY","data":{"v":1}}' });
      return 3;
    });
    await shellClient().init(() => {});
    await vi.waitFor(() => expect(fake.calls.map((call) => call.cmd)).toContain("plugin:websocket|send"));

    expect(fake.calls[1]).toEqual({
      cmd: "plugin:websocket|connect",
      args: {
        url: `ws://127.0.0.1:6463/?v=1&client_id=${APP_ID}`,
        onMessage: fake.channels[0],
        config: { headers: [["origin", API_URL]], maxMessageSize: 1048576, maxFrameSize: 1048576 },
      },
    });
    const send = fake.calls[2]?.args as { id: number; message: { type: string; data: string } };
    expect(send.id).toBe(3);
    expect(send.message.type).toBe("Text");
    expect(JSON.parse(send.message.data)).toMatchObject({ cmd: "AUTHORIZE", args: { client_id: APP_ID } });
  });

  it("unpins through set_pin when the connection cannot be opened", async () => {
    const fake = installShell(() => {
      throw "IO error: Connection refused (os error 111)";
    });
    const routes: string[] = [];
    await shellClient().init((route) => routes.push(route));
    expect(routes).toEqual(["/error"]);
    expect(fake.calls.map((call) => [call.cmd, call.args])).toContainEqual(["set_pin", { value: false }]);
  });
});
