// The one global the shell injects into every page before its scripts run.
// Only this folder reads it; everything else goes through the typed wrappers.

export interface RawChannel {
  readonly id: number;
  onmessage: (message: unknown) => void;
}

export interface OsValues {
  eol: string;
  os_type: string;
  platform: string;
  family: string;
  version: string;
  arch: string;
  exe_extension: string;
}

export interface QuillvaneGlobal {
  invoke(cmd: string, args?: Record<string, unknown> | Uint8Array | ArrayBuffer): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void): number;
  unregisterCallback(id: number): void;
  Channel: new () => RawChannel;
  metadata: { currentWindow: { label: string }; currentWebview: { label: string } };
  os: OsValues;
}

declare global {
  interface Window {
    __QUILLVANE__?: QuillvaneGlobal;
  }
}

/** The injected global, read at call time so a page that loads without the shell fails clearly. */
export function shellGlobal(): QuillvaneGlobal {
  const global = typeof window === "undefined" ? undefined : window.__QUILLVANE__;
  if (global === undefined) {
    throw new Error("window.__QUILLVANE__ is missing: the page is not running inside the Quillvane shell");
  }
  return global;
}
