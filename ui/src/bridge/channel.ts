import { shellGlobal, type RawChannel } from "./global";

/**
 * A message channel from the shell to this page. The shell delivers its messages
 * strictly in sequence order; this wrapper only types them.
 */
export class Channel<T> {
  readonly raw: RawChannel;

  constructor(onmessage?: (message: T) => void) {
    const global = shellGlobal();
    this.raw = new global.Channel();
    this.raw.onmessage = () => {};
    if (onmessage !== undefined) this.onmessage = onmessage;
  }

  get id(): number {
    return this.raw.id;
  }

  set onmessage(handler: (message: T) => void) {
    this.raw.onmessage = (message) => handler(message as T);
  }
}
