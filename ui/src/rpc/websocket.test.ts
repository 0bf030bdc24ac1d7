import { afterEach, describe, expect, it, vi } from "vitest";
import { makeFakeGlobal } from "../bridge/fake-global.test-support";
import { INVALID_MESSAGE_TEXT, WebSocket, type ConnectionMessage } from "./websocket";

function installShell(reply: (cmd: string, args: unknown) => unknown = (cmd) => (cmd === "plugin:websocket|connect" ? 77 : null)) {
  const fake = makeFakeGlobal(reply);
  vi.stubGlobal("window", { __QUILLVANE__: fake.global });
  return fake;
}

afterEach(() => vi.unstubAllGlobals());

describe("WebSocket.connect", () => {
  it("passes the URL, its channel and the headers as sorted lower-case pairs", async () => {
    const fake = installShell();
    const socket = await WebSocket.connect("ws://127.0.0.1:6463/?v=1&client_id=1", {
      headers: { origin: "https://api.example.test", "X-B": "1" },
    });
    expect(socket.id).toBe(77);
    expect(fake.calls).toEqual([
      {
        cmd: "plugin:websocket|connect",
        args: {
          url: "ws://127.0.0.1:6463/?v=1&client_id=1",
          onMessage: fake.channels[0],
          config: { headers: [["origin", "https://api.example.test"], ["x-b", "1"]] },
        },
      },
    ]);
  });

  it("rejects with the shell's failure text", async () => {
    installShell(() => {
      throw "IO error: Connection refused (os error 111)";
    });
    await expect(WebSocket.connect("ws://127.0.0.1:6463")).rejects.toBe("IO error: Connection refused (os error 111)");
  });
});

describe("delivering messages", () => {
  it("keeps messages that arrive before the first listener and hands them over in order", async () => {
    const fake = installShell();
    const connecting = WebSocket.connect("ws://127.0.0.1:6463");
    const channel = fake.channels[0]!;
    channel.onmessage({ type: "Text", data: "READY" });
    const socket = await connecting;
    channel.onmessage({ type: "Ping", data: [1] });

    const first: ConnectionMessage[] = [];
    const second: ConnectionMessage[] = [];
    socket.addListener((message) => first.push(message));
    channel.onmessage({ type: "Text", data: "next" });
    socket.addListener((message) => second.push(message));
    channel.onmessage("WebSocket protocol error: Connection reset without closing handshake");

    expect(first).toEqual([
      { type: "Text", data: "READY" },
      { type: "Ping", data: [1] },
      { type: "Text", data: "next" },
      "WebSocket protocol error: Connection reset without closing handshake",
    ]);
    expect(second).toEqual(["WebSocket protocol error: Connection reset without closing handshake"]);
  });

  it("calls the listeners in the order added without waiting for them", async () => {
    const fake = installShell();
    const socket = await WebSocket.connect("ws://127.0.0.1:6463");
    const order: string[] = [];
    socket.addListener(async (message) => {
      order.push(`a:${JSON.stringify(message)}`);
      await new Promise(() => {});
    });
    socket.addListener((message) => order.push(`b:${JSON.stringify(message)}`));
    fake.channels[0]!.onmessage("1");
    fake.channels[0]!.onmessage("2");
    expect(order).toEqual(['a:"1"', 'b:"1"', 'a:"2"', 'b:"2"']);
  });
});

describe("sending", () => {
  it.each([
    ["a text as Text", "hi", { type: "Text", data: "hi" }],
    ["a byte array as Binary", [1, 2], { type: "Binary", data: [1, 2] }],
    ["a ready message unchanged", { type: "Pong", data: [] }, { type: "Pong", data: [] }],
  ])("sends %s", async (_name, message, expected) => {
    const fake = installShell();
    const socket = await WebSocket.connect("ws://127.0.0.1:6463");
    await socket.send(message as never);
    expect(fake.calls[1]).toEqual({ cmd: "plugin:websocket|send", args: { id: 77, message: expected } });
  });

  it("rejects a message without a type at once, without any command", async () => {
    const fake = installShell();
    const socket = await WebSocket.connect("ws://127.0.0.1:6463");
    await expect(socket.send({ data: "x" } as never)).rejects.toBe(INVALID_MESSAGE_TEXT);
    expect(fake.calls).toHaveLength(1);
  });

  it("disconnects with a Close 1000 'Disconnected by client'", async () => {
    const fake = installShell();
    const socket = await WebSocket.connect("ws://127.0.0.1:6463");
    await socket.disconnect();
    expect(fake.calls[1]?.args).toEqual({
      id: 77,
      message: { type: "Close", data: { code: 1000, reason: "Disconnected by client" } },
    });
  });
});
