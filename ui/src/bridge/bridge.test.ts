import { afterEach, describe, expect, it, vi } from "vitest";
import { makeFakeGlobal } from "./fake-global.test-support";
import { Channel, type SocketMessage, appWindow, emit, invoke, listen, websocket, Commands, fs, BaseDirectory } from "./index";

function install(fake: ReturnType<typeof makeFakeGlobal>) {
  vi.stubGlobal("window", { __QUILLVANE__: fake.global });
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("invoke", () => {
  it("fails clearly when the page runs without the shell", async () => {
    vi.stubGlobal("window", {});
    await expect(invoke(Commands.getPin)).rejects.toThrow("window.__QUILLVANE__ is missing");
  });

  it.each([
    ["a plain text", "Command plugin:window|maximize not allowed by ACL"],
    ["an Error", new Error("forbidden path: /x")],
  ])("rejects with the shell's text when the shell rejects with %s", async (_kind, rejection) => {
    const fake = makeFakeGlobal(() => {
      throw rejection;
    });
    install(fake);
    const expected = typeof rejection === "string" ? rejection : rejection.message;
    await expect(invoke(Commands.appVersion)).rejects.toBe(expected);
  });
});

describe("events", () => {
  it("listens for any target, hands events to the handler and removes the listener", async () => {
    const fake = makeFakeGlobal((cmd) => (cmd === Commands.eventListen ? 42 : null));
    install(fake);
    const received: unknown[] = [];
    const unlisten = await listen("toggle_pin", (event) => received.push(event.payload));

    expect(fake.calls).toEqual([
      { cmd: "plugin:event|listen", args: { event: "toggle_pin", target: { kind: "Any" }, handler: 1 } },
    ]);
    fake.callbacks.get(1)?.({ event: "toggle_pin", id: 42, payload: true });
    expect(received).toEqual([true]);

    await unlisten();
    expect(fake.calls[1]).toEqual({ cmd: "plugin:event|unlisten", args: { event: "toggle_pin", eventId: 42 } });
    expect(fake.callbacks.size).toBe(0);
  });

  it("drops the page callback when the shell refuses the listener", async () => {
    const fake = makeFakeGlobal(() => {
      throw "Command plugin:event|listen not allowed by ACL";
    });
    install(fake);
    await expect(listen("config_update", () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    expect(fake.callbacks.size).toBe(0);
  });

  it("sends emit to every window, null standing for no payload", async () => {
    const fake = makeFakeGlobal();
    install(fake);
    await emit("show_update_modal");
    expect(fake.calls).toEqual([{ cmd: "plugin:event|emit", args: { event: "show_update_modal", payload: null } }]);
  });
});

describe("facility wrappers", () => {
  it("passes the raw channel to the shell and leaves absent options out", async () => {
    const fake = makeFakeGlobal(() => 7);
    install(fake);
    const messages: unknown[] = [];
    const channel = new Channel<SocketMessage | string>((message) => messages.push(message));
    await expect(websocket.connect("ws://127.0.0.1:6463/?v=1", channel)).resolves.toBe(7);
    expect(fake.calls[0]).toEqual({ cmd: "plugin:websocket|connect", args: { url: "ws://127.0.0.1:6463/?v=1", onMessage: fake.channels[0] } });
    fake.channels[0]?.onmessage({ type: "Text", data: "{}" });
    expect(messages).toEqual([{ type: "Text", data: "{}" }]);

    await fs.readTextFile("config.json", { baseDir: BaseDirectory.AppConfig });
    expect(fake.calls[1]).toEqual({
      cmd: "plugin:fs|read_text_file",
      args: { path: "config.json", options: { baseDir: 13 } },
    });
  });

  it("sizes the calling window in logical or physical pixels", async () => {
    const fake = makeFakeGlobal((cmd) => (cmd === Commands.windowOuterSize ? { width: 420, height: 600 } : null));
    install(fake);
    const size = await appWindow.outerSize();
    expect(size).toBeInstanceOf(appWindow.PhysicalSize);
    await appWindow.setSize(new appWindow.LogicalSize(64, 106));
    await appWindow.setSize(new appWindow.PhysicalSize(size.width, size.height + 1));
    expect(fake.calls.slice(1).map((call) => call.args)).toEqual([
      { label: "main", value: { Logical: { width: 64, height: 106 } } },
      { label: "main", value: { Physical: { width: 420, height: 601 } } },
    ]);
  });
});
