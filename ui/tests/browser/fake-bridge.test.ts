import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CommandError, Harness, type AppWindow } from "./harness";

// The fake shell itself: the browser tests of the views rely on it behaving
// like the shell between the two windows.

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

function listenIn(appWindow: AppWindow, event: string): Promise<void> {
  return appWindow.page.evaluate(async (name) => {
    const shell = window.__QUILLVANE__!;
    const received: unknown[] = ((window as unknown as { received: unknown[] }).received ??= []);
    const handler = shell.transformCallback((message: unknown) => received.push(message));
    await shell.invoke("plugin:event|listen", { event: name, target: { kind: "Any" }, handler });
  }, event);
}

function receivedIn(appWindow: AppWindow): Promise<unknown[]> {
  return appWindow.page.evaluate(() => (window as unknown as { received?: unknown[] }).received ?? []);
}

describe("the fake shell", () => {
  it("passes events between the two windows, emit to both, emit_to to one label", async () => {
    const main = await harness.openWindow("main");
    const settings = await harness.openWindow("settings");
    await listenIn(main, "user-log-update");
    await listenIn(settings, "user-log-update");

    await main.page.evaluate(() =>
      window.__QUILLVANE__!.invoke("plugin:event|emit", { event: "user-log-update", payload: { event: "join" } }),
    );
    await settings.page.evaluate(() =>
      window.__QUILLVANE__!.invoke("plugin:event|emit_to", {
        target: { kind: "AnyLabel", label: "settings" },
        event: "user-log-update",
        payload: { event: "leave" },
      }),
    );
    await expect.poll(() => receivedIn(settings)).toHaveLength(2);
    expect((await receivedIn(settings)).map((message) => (message as { payload: unknown }).payload)).toEqual([
      { event: "join" },
      { event: "leave" },
    ]);
    expect((await receivedIn(main)).map((message) => (message as { payload: unknown }).payload)).toEqual([
      { event: "join" },
    ]);
  });

  it("lets the Node side answer commands and push channel messages", async () => {
    const main = await harness.openWindow("main", {
      onCommand: (cmd) => {
        if (cmd === "plugin:websocket|connect") return 9;
        if (cmd === "plugin:websocket|send") return new CommandError("connection not found for the given id: 9");
        return undefined;
      },
    });
    const result = await main.page.evaluate(async () => {
      const shell = window.__QUILLVANE__!;
      const channel = new shell.Channel();
      const messages: unknown[] = [];
      channel.onmessage = (message: unknown) => messages.push(message);
      const id = await shell.invoke("plugin:websocket|connect", { url: "ws://127.0.0.1:6463", onMessage: channel });
      window.__FAKE_BRIDGE__!.pushChannel(channel.id, { type: "Text", data: "hello" });
      const sendError = await shell.invoke("plugin:websocket|send", { id, message: { type: "Text", data: "x" } }).catch(String);
      // The page's own start-up makes calls of its own; pick this connection's.
      const recorded = window.__FAKE_BRIDGE__!.calls.find(
        (call) => (call.args as { onMessage?: { channel?: number } }).onMessage?.channel === channel.id,
      );
      return { id, messages, sendError, recorded, channelId: channel.id };
    });
    expect(result).toEqual({
      channelId: result.channelId,
      id: 9,
      messages: [{ type: "Text", data: "hello" }],
      sendError: "connection not found for the given id: 9",
      recorded: { cmd: "plugin:websocket|connect", args: { url: "ws://127.0.0.1:6463", onMessage: { channel: result.channelId } } },
    });
  });
});
