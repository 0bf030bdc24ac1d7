import { createFakeGlobal } from "../../../src/bridge/fake-global.test-support";
import { FAKE_CONFIG_DIR, type FakeBridgeControl, type FakeCall, type FakeHandler } from "./control";

// An in-memory stand-in for the shell's injected global. Two pages of one browser
// context play the two windows; events and file writes pass between them over a
// BroadcastChannel, as the shell would pass them between the web views.

interface RelayMessage {
  kind: "event" | "file" | "pin";
  event?: string;
  payload?: unknown;
  targetLabel?: string;
  path?: string;
  contents?: string;
  pin?: boolean;
}

const APP_CONFIG_DIRECTORY = 13;

/** The Node side's answer: a reply value, an error text, or neither to leave the command to the fake. */
type NodeReply = { value: unknown } | { error: string } | { unhandled: true };

function labelOfThisPage(): string {
  if (window.__FAKE_BRIDGE_LABEL__ !== undefined) return window.__FAKE_BRIDGE_LABEL__;
  return window.location.hash.includes("settings") ? "settings" : "main";
}

function notAllowed(cmd: string): never {
  throw `Command ${cmd} not allowed by ACL`;
}

function filePath(args: { path: string; options?: { baseDir?: number } }): string {
  return args.options?.baseDir === APP_CONFIG_DIRECTORY ? `${FAKE_CONFIG_DIR}/${args.path}` : args.path;
}

function installFakeBridge(): void {
  if (window.__QUILLVANE__ !== undefined) return;

  const label = labelOfThisPage();
  const relay = new BroadcastChannel("quillvane-fake-bridge");
  const listeners = new Map<number, { event: string; handler: number }>();
  const fake = createFakeGlobal(label, (cmd, args) => invoke(cmd, args));
  const { callbacks, channels } = fake;

  const deliver = (event: string, payload: unknown): void => {
    for (const [eventId, listener] of [...listeners]) {
      if (listener.event === event) callbacks.get(listener.handler)?.({ event, id: eventId, payload });
    }
  };
  const deliverIfAddressed = (event: string, payload: unknown, targetLabel?: string): void => {
    if (targetLabel === undefined || targetLabel === label) deliver(event, payload);
  };

  const control: FakeBridgeControl = {
    label,
    calls: [] as FakeCall[],
    handlers: new Map<string, FakeHandler>(),
    files: new Map<string, string>(),
    pin: false,
    invokeDefault(cmd, args) {
      const fallback = defaults[cmd];
      if (fallback === undefined) throw `fake bridge: no handler for ${cmd}`;
      return fallback(args ?? {}, control);
    },
    pushChannel(id, message) {
      const channel = channels.find((candidate) => candidate.id === id);
      if (channel === undefined) throw new Error(`fake bridge: no channel ${id}`);
      channel.onmessage(message);
    },
    deliver,
    broadcast(event, payload, targetLabel) {
      const message: RelayMessage = { kind: "event", event, payload, targetLabel };
      relay.postMessage(message);
      // Deliver after the current task, as the shell's events arrive.
      setTimeout(() => deliverIfAddressed(event, payload, targetLabel), 0);
    },
  };

  relay.onmessage = (message: MessageEvent<RelayMessage>) => {
    const data = message.data;
    if (data.kind === "event" && data.event !== undefined) deliverIfAddressed(data.event, data.payload, data.targetLabel);
    if (data.kind === "file" && data.path !== undefined && data.contents !== undefined) control.files.set(data.path, data.contents);
    if (data.kind === "pin" && data.pin !== undefined) control.pin = data.pin;
  };

  const setPin = (value: unknown): null => {
    if (typeof value !== "boolean") throw "invalid args `value` for command `set_pin`: expected a boolean";
    control.pin = value;
    relay.postMessage({ kind: "pin", pin: value } satisfies RelayMessage);
    control.broadcast("toggle_pin", value);
    return null;
  };

  const defaults: Record<string, FakeHandler> = {
    get_pin: () => control.pin,
    set_pin: (args) => setPin((args as { value?: unknown }).value),
    toggle_pin: () => setPin(!control.pin),
    open_settings: (args) => {
      if ((args as { update?: unknown }).update === true) control.broadcast("show_update_modal", null, "settings");
      return null;
    },
    open_devtools: () => null,
    close_settings: () => null,
    zoom_window: () => null,
    "plugin:event|listen": (args) => {
      const { event, handler } = args as { event: string; handler: number };
      const eventId = fake.nextId();
      listeners.set(eventId, { event, handler });
      return eventId;
    },
    "plugin:event|unlisten": (args) => {
      listeners.delete((args as { eventId: number }).eventId);
      return null;
    },
    "plugin:event|emit": (args) => {
      const { event, payload } = args as { event: string; payload: unknown };
      control.broadcast(event, payload);
      return null;
    },
    "plugin:event|emit_to": (args) => {
      const { event, payload, target } = args as { event: string; payload: unknown; target: { label: string } };
      control.broadcast(event, payload, target.label);
      return null;
    },
    "plugin:app|name": () => "Quillvane",
    "plugin:app|version": () => "0.6.2",
    "plugin:app|runtime_version": () => "1.0.0",
    "plugin:path|resolve_directory": (args) => {
      if (label !== "settings") notAllowed("plugin:path|resolve_directory");
      if ((args as { directory: number }).directory !== APP_CONFIG_DIRECTORY) throw "unknown base directory";
      return FAKE_CONFIG_DIR;
    },
    "plugin:window|outer_size": () => ({
      width: Math.round(window.outerWidth * window.devicePixelRatio),
      height: Math.round(window.outerHeight * window.devicePixelRatio),
    }),
    "plugin:window|set_size": () => null,
    "plugin:window|start_dragging": () => null,
    "plugin:fs|read_text_file": (args) => {
      const path = filePath(args as { path: string });
      const contents = control.files.get(path);
      if (contents === undefined) throw `failed to open file at path: ${path} with error: No such file or directory (os error 2)`;
      return contents;
    },
    "plugin:fs|write_text_file": (args) => {
      const path = filePath(args as { path: string });
      const contents = (args as { data: string }).data;
      control.files.set(path, contents);
      relay.postMessage({ kind: "file", path, contents } satisfies RelayMessage);
      return null;
    },
    "plugin:fs|mkdir": () => null,
    "plugin:fs|exists": (args) => control.files.has(filePath(args as { path: string })),
    "plugin:websocket|connect": () => {
      throw "IO error: Connection refused (os error 111)";
    },
    "plugin:updater|check": () => ({ rid: null, available: false, currentVersion: "", version: "", date: null, body: null }),
    "plugin:process|exit": () => null,
    "plugin:process|restart": () => null,
    "plugin:shell|open": () => null,
    "plugin:window-state|save_window_state": () => null,
  };

  // Channels travel to the shell as a marker; the record and the Node side see { channel: id }.
  const withChannelMarkers = (args: unknown): unknown => {
    if (args === null || typeof args !== "object" || args instanceof Uint8Array || args instanceof ArrayBuffer) return args;
    const marked: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(args)) {
      const channel = channels.find((candidate) => candidate === value);
      marked[key] = channel === undefined ? value : { channel: channel.id };
    }
    return marked;
  };

  async function invoke(cmd: string, args?: Record<string, unknown> | Uint8Array | ArrayBuffer): Promise<unknown> {
    const recorded = withChannelMarkers(args ?? {});
    control.calls.push({ cmd, args: recorded });
    const handler = control.handlers.get(cmd);
    if (handler !== undefined) return handler(args ?? {}, control);
    if (window.__fakeBridgeInvoke !== undefined) {
      const reply = (await window.__fakeBridgeInvoke(cmd, recorded)) as NodeReply;
      if ("error" in reply) throw reply.error;
      if ("value" in reply) return reply.value;
    }
    return control.invokeDefault(cmd, args);
  }

  window.__FAKE_BRIDGE__ = control;
  window.__QUILLVANE__ = fake.global;
  window.__FAKE_BRIDGE_SETUP__?.(control);
}

installFakeBridge();
