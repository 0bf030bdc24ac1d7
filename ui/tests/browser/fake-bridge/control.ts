// The control surface of the fake bridge, shared by the page side (install.ts)
// and the Node side of the browser tests (harness.ts).

export type FakeHandler = (args: unknown, fake: FakeBridgeControl) => unknown;

export interface FakeCall {
  cmd: string;
  /** The arguments as sent, each channel replaced by { channel: <id> }. */
  args: unknown;
}

export interface FakeBridgeControl {
  readonly label: string;
  readonly calls: FakeCall[];
  /** Command handlers by command key; a handler's return value (or thrown text) is the reply. */
  readonly handlers: Map<string, FakeHandler>;
  /** Files of the fake file facility, by absolute path; shared with the other window. */
  readonly files: Map<string, string>;
  pin: boolean;
  /** Answers a command as the fake does when no test handler takes it. */
  invokeDefault(cmd: string, args: unknown): unknown;
  /** Hands a message to the page's channel with that id, as the shell would. */
  pushChannel(id: number, message: unknown): void;
  /** Delivers an event to this page's listeners of that name (as the shell would to this window). */
  deliver(event: string, payload: unknown): void;
  /** Sends an event to every window, this one included. */
  broadcast(event: string, payload: unknown, targetLabel?: string): void;
}

/** The folder the fake path facility reports as the application configuration folder. */
export const FAKE_CONFIG_DIR = "/home/tester/.config/dev.quillvane.overlay";

declare global {
  interface Window {
    __FAKE_BRIDGE__?: FakeBridgeControl;
    /** Set by a test before the page's scripts run: the window label this page plays. */
    __FAKE_BRIDGE_LABEL__?: string;
    /** Set by a test before the page's scripts run: adjusts the fake before any command arrives. */
    __FAKE_BRIDGE_SETUP__?: (fake: FakeBridgeControl) => void;
    /** Exposed by the Node side of a test: asked first for every command without a page handler. */
    __fakeBridgeInvoke?: (cmd: string, args: unknown) => Promise<unknown>;
  }
}
