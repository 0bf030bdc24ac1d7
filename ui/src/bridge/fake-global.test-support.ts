import type { QuillvaneGlobal, RawChannel } from "./global";

export interface RecordedCall {
  cmd: string;
  args: unknown;
}

/** An in-memory stand-in for the injected global, for unit tests. */
export function makeFakeGlobal(reply: (cmd: string, args: unknown) => unknown = () => null) {
  const calls: RecordedCall[] = [];
  const callbacks = new Map<number, (payload: unknown) => void>();
  const channels: RawChannel[] = [];
  let nextId = 1;
  const global: QuillvaneGlobal = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      return reply(cmd, args);
    },
    transformCallback(fn) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    Channel: class {
      readonly id = nextId++;
      onmessage: (message: unknown) => void = () => {};
      constructor() {
        channels.push(this);
      }
    },
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    os: {
      eol: "\n",
      os_type: "linux",
      platform: "linux",
      family: "unix",
      version: "6.1.0",
      arch: "x86_64",
      exe_extension: "",
    },
  };
  return { global, calls, callbacks, channels };
}
