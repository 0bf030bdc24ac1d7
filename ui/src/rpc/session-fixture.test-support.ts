import { useAppStore } from "../store";
import type { ConnectionMessage, MessageListener } from "./websocket";
import { SocketManager, type Connection, type SessionEnvironment } from "./manager";

/** An in-memory Storage, the shape of the web view's local storage. */
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();

  get length(): number {
    return this.items.size;
  }

  clear(): void {
    this.items.clear();
  }

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }

  removeItem(key: string): void {
    this.items.delete(key);
  }

  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }

  entries(): Record<string, string> {
    return Object.fromEntries(this.items);
  }
}

export class FakeConnection implements Connection {
  readonly sent: string[] = [];
  disconnects = 0;
  listener: MessageListener | null = null;

  addListener(listener: MessageListener): void {
    this.listener = listener;
  }

  async send(text: string): Promise<void> {
    this.sent.push(text);
  }

  async disconnect(): Promise<void> {
    this.disconnects += 1;
  }

  /** The written frames as objects, nonces left out. */
  frames(): Array<Record<string, unknown>> {
    return this.sent.map((text) => {
      const { nonce: _nonce, ...frame } = JSON.parse(text) as Record<string, unknown>;
      return frame;
    });
  }
}

export interface SessionFixture {
  manager: SocketManager;
  connection: FakeConnection;
  storage: MemoryStorage;
  env: SessionEnvironment;
  connectCalls: Array<{ url: string; options: unknown }>;
  navigations: string[];
  pins: boolean[];
  emitted: Array<{ event: string; payload: unknown }>;
  tracked: Array<{ name: string; status?: number; payload?: unknown }>;
  storageListeners: Array<(event: StorageEvent) => void>;
  /** Hands one message to the client as the transport would, and waits for its handling. */
  deliver(message: ConnectionMessage | Record<string, unknown>): Promise<void>;
  /** Clears the records of what the client did so far. */
  forget(): void;
}

export interface SessionOptions {
  hash?: string;
  connectFailure?: string;
  exchange?: (code: string) => Promise<string>;
  hashFailure?: unknown;
  storage?: Record<string, string>;
}

export const NOW = 1_700_000_000_123;

export async function startSession(options: SessionOptions = {}): Promise<SessionFixture> {
  const connection = new FakeConnection();
  const storage = new MemoryStorage();
  for (const [key, value] of Object.entries(options.storage ?? {})) storage.setItem(key, value);
  const fixture = {
    connection,
    storage,
    connectCalls: [],
    navigations: [],
    pins: [],
    emitted: [],
    tracked: [],
    storageListeners: [],
  } as unknown as SessionFixture;

  fixture.env = {
    connect: async (url, connectOptions) => {
      fixture.connectCalls.push({ url, options: connectOptions });
      if (options.connectFailure !== undefined) throw options.connectFailure;
      return connection;
    },
    exchangeCode: options.exchange ?? (async (code) => `token-for-${code}`),
    appVersion: async () => "0.6.2",
    setPin: async (value) => {
      fixture.pins.push(value);
    },
    emit: async (event, payload) => {
      fixture.emitted.push({ event, payload });
    },
    osType: () => "linux",
    track: (name, status) => {
      fixture.tracked.push({ name, status });
    },
    trackEvent: (name, payload) => {
      fixture.tracked.push({ name, payload });
    },
    hash: async (data) => {
      if (options.hashFailure !== undefined) throw options.hashFailure;
      return `sha256(${data})`;
    },
    storage: () => storage,
    watchStorage: (listener) => {
      fixture.storageListeners.push(listener);
    },
    locationHash: () => options.hash ?? "",
    now: () => NOW,
    store: () => useAppStore.getState(),
  };
  fixture.manager = new SocketManager(fixture.env);
  fixture.deliver = async (message) => {
    const wire: ConnectionMessage =
      typeof message === "string" || "type" in message
        ? (message as ConnectionMessage)
        : { type: "Text", data: JSON.stringify(message) };
    if (connection.listener === null) throw new Error("the client attached no listener");
    await connection.listener(wire);
  };
  fixture.forget = () => {
    connection.sent.length = 0;
    fixture.navigations.length = 0;
    fixture.pins.length = 0;
    fixture.emitted.length = 0;
    fixture.tracked.length = 0;
  };
  await fixture.manager.init((route) => fixture.navigations.push(route));
  return fixture;
}
