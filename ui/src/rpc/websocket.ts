import { Channel, websocket, type SocketMessage } from "@/bridge";

/** What a connection hands its listeners: a message, or a bare text when reading failed. */
export type ConnectionMessage = SocketMessage | string;
export type MessageListener = (message: ConnectionMessage) => unknown;

export interface ConnectOptions {
  /** Extra handshake headers, name to value. */
  headers?: Record<string, string>;
  /** The largest message (all its frames) and the largest single frame taken; a larger one fails the connection. */
  maxMessageSize?: number;
  maxFrameSize?: number;
}

export const INVALID_MESSAGE_TEXT =
  "invalid `message` type, expected a `{ type: string, data: any }` object, a string or a numeric array";

/**
 * Listeners in order, plus the messages that arrived before the first listener.
 * The shell starts reading as soon as the handshake is done and Discord speaks
 * first (READY), so the page may get messages before the connect reply; they
 * are kept for the first listener instead of being lost.
 */
class ListenerList {
  private readonly listeners: MessageListener[] = [];
  private early: ConnectionMessage[] = [];

  deliver(message: ConnectionMessage): void {
    if (this.listeners.length === 0) {
      this.early.push(message);
      return;
    }
    // Listeners are not awaited: one that waits lets the next messages through.
    for (const listener of this.listeners) listener(message);
  }

  add(listener: MessageListener): void {
    this.listeners.push(listener);
    if (this.listeners.length > 1) return;
    const early = this.early;
    this.early = [];
    for (const message of early) listener(message);
  }
}

/** Header pairs as the Fetch standard iterates a header list: lower-case names, sorted, repeats joined. */
export function headerPairs(headers: HeadersInit): Array<[string, string]> {
  return [...new Headers(headers)];
}

function toSocketMessage(message: unknown): SocketMessage | undefined {
  if (typeof message === "string") return { type: "Text", data: message };
  if (Array.isArray(message)) return { type: "Binary", data: message as number[] };
  if (message !== null && typeof message === "object" && typeof (message as { type?: unknown }).type === "string") {
    return message as SocketMessage;
  }
  return undefined;
}

/** The page's side of one WebSocket connection held by the shell. It keeps no connection state. */
export class WebSocket {
  private constructor(
    readonly id: number,
    private readonly listeners: ListenerList,
  ) {}

  /** Opens a connection; rejects with the shell's failure text (e.g. "IO error: …"). */
  static async connect(url: string, options?: ConnectOptions): Promise<WebSocket> {
    const listeners = new ListenerList();
    const channel = new Channel<ConnectionMessage>((message) => listeners.deliver(message));
    const config = options === undefined ? undefined : { ...options, headers: headerPairs(options.headers ?? {}) };
    const id = await websocket.connect(url, channel, config);
    return new WebSocket(id, listeners);
  }

  /** Adds a listener that receives every later message, after the listeners added before it. */
  addListener(listener: MessageListener): void {
    this.listeners.add(listener);
  }

  /** Sends a text (as "Text"), a byte array (as "Binary") or a ready message. */
  async send(message: string | number[] | SocketMessage): Promise<void> {
    const socketMessage = toSocketMessage(message);
    if (socketMessage === undefined) throw INVALID_MESSAGE_TEXT;
    await websocket.send(this.id, socketMessage);
  }

  async disconnect(): Promise<void> {
    await this.send({ type: "Close", data: { code: 1000, reason: "Disconnected by client" } });
  }
}
