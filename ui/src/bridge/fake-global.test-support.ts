import type { QuillvaneGlobal, RawChannel } from "./global";

// The one in-memory stand-in for the global the shell injects into a page: the
// unit tests install it on a stubbed `window`, the browser tests' fake bridge
// builds its in-page shell on it.

export interface RecordedCall {
  cmd: string;
  args: unknown;
}

export interface FakeGlobal {
  global: QuillvaneGlobal;
  /** The page's registered callbacks by id, as `transformCallback` handed them out. */
  callbacks: Map<number, (payload: unknown) => void>;
  /** Every channel the page made, in order. */
  channels: RawChannel[];
  /** The next id of the one sequence callbacks, channels and listeners draw from, as the shell's do. */
  nextId(): number;
}

/** A global for the window `label` whose commands `invoke` answers. */
export function createFakeGlobal(label: string, invoke: QuillvaneGlobal["invoke"]): FakeGlobal {
  const callbacks = new Map<number, (payload: unknown) => void>();
  const channels: RawChannel[] = [];
  let lastId = 0;
  const nextId = () => ++lastId;
  const global: QuillvaneGlobal = {
    invoke,
    transformCallback(fn) {
      const id = nextId();
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    Channel: class {
      readonly id = nextId();
      onmessage: (message: unknown) => void = () => {};
      constructor() {
        channels.push(this);
      }
    },
    metadata: { currentWindow: { label }, currentWebview: { label } },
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
  return { global, callbacks, channels, nextId };
}

/** The overlay's global for unit tests: records every command and answers it with `reply`. */
export function makeFakeGlobal(reply: (cmd: string, args: unknown) => unknown = () => null) {
  const calls: RecordedCall[] = [];
  const fake = createFakeGlobal("main", async (cmd, args) => {
    calls.push({ cmd, args });
    return reply(cmd, args);
  });
  return { ...fake, calls };
}
