import type { UserLogUpdatePayload } from "../rpc/user-log";
import type { RawChannel } from "./global";

/**
 * Every command key the pages may invoke, in one place, so a renamed command
 * cannot drift between the wrappers. Application commands go by bare name;
 * facility commands are "plugin:<facility>|<command>".
 */
export const Commands = {
  setPin: "set_pin",
  togglePin: "toggle_pin",
  getPin: "get_pin",
  openSettings: "open_settings",
  openDevtools: "open_devtools",
  closeSettings: "close_settings",
  zoomWindow: "zoom_window",

  eventListen: "plugin:event|listen",
  eventUnlisten: "plugin:event|unlisten",
  eventEmit: "plugin:event|emit",

  appName: "plugin:app|name",
  appVersion: "plugin:app|version",
  appRuntimeVersion: "plugin:app|runtime_version",

  pathResolveDirectory: "plugin:path|resolve_directory",

  windowOuterSize: "plugin:window|outer_size",
  windowSetSize: "plugin:window|set_size",

  fsReadTextFile: "plugin:fs|read_text_file",
  fsWriteTextFile: "plugin:fs|write_text_file",
  fsMkdir: "plugin:fs|mkdir",
  fsExists: "plugin:fs|exists",
  fsReadFile: "plugin:fs|read_file",
  fsWriteFile: "plugin:fs|write_file",

  websocketConnect: "plugin:websocket|connect",
  websocketSend: "plugin:websocket|send",

  httpFetch: "plugin:http|fetch",
  httpFetchSend: "plugin:http|fetch_send",
  httpFetchReadBody: "plugin:http|fetch_read_body",

  processExit: "plugin:process|exit",
  processRestart: "plugin:process|restart",

  shellOpen: "plugin:shell|open",

  windowStateSave: "plugin:window-state|save_window_state",

  updaterCheck: "plugin:updater|check",
  updaterDownloadAndInstall: "plugin:updater|download_and_install",
} as const;

export type CommandKey = (typeof Commands)[keyof typeof Commands];

/**
 * Every event name that crosses between the pages and the shell, in one
 * place beside the commands: "toggle_pin" and "show_update_modal" come from the
 * shell, "config_update" and "user-log-update" pass between the two windows.
 */
export const Events = {
  togglePin: "toggle_pin",
  showUpdateModal: "show_update_modal",
  configUpdate: "config_update",
  userLogUpdate: "user-log-update",
} as const;

export type EventName = (typeof Events)[keyof typeof Events];

/** The payload each event carries. */
export interface EventPayloads {
  toggle_pin: boolean;
  show_update_modal: null;
  config_update: Record<string, unknown>;
  "user-log-update": UserLogUpdatePayload;
}

// Fails to compile when the event table and the payloads disagree.
type MissingPayload = Exclude<EventName, keyof EventPayloads>;
type UnlistedPayload = Exclude<keyof EventPayloads, EventName>;
export const eventTableIsComplete: [MissingPayload, UnlistedPayload] extends [never, never] ? true : never = true;

export type PayloadOf<E extends EventName> = EventPayloads[E];

/** 13 is the application configuration folder in the shell's base-folder numbering. */
export const BaseDirectory = { AppConfig: 13 } as const;
export type BaseDirectoryValue = (typeof BaseDirectory)[keyof typeof BaseDirectory];

export type ListenTarget =
  | { kind: "Any" }
  | { kind: "WebviewWindow"; label: string }
  | { kind: "AnyLabel"; label: string };

export interface PhysicalSizeValue {
  width: number;
  height: number;
}

export type SizeValue =
  | { Logical: { width: number; height: number } }
  | { Physical: { width: number; height: number } };

export interface FsOptions {
  baseDir?: BaseDirectoryValue;
}

export interface MkdirOptions extends FsOptions {
  recursive?: boolean;
}

/** One message of a WebSocket connection as the facility hands it over. */
export type SocketMessage =
  | { type: "Text"; data: string }
  | { type: "Binary"; data: number[] }
  | { type: "Ping"; data: number[] }
  | { type: "Pong"; data: number[] }
  | { type: "Close"; data: { code: number; reason: string } | null };

export interface SocketConnectConfig {
  writeBufferSize?: number;
  maxWriteBufferSize?: number;
  maxMessageSize?: number;
  maxFrameSize?: number;
  acceptUnmaskedFrames?: boolean;
  headers?: Array<[string, string]>;
}

export interface FetchClientConfig {
  method: string;
  url: string;
  headers: Array<[string, string]>;
  data: number[] | null;
  connectTimeout?: number;
  maxRedirections?: number;
  proxy?: unknown;
}

export interface FetchResponseHead {
  status: number;
  statusText: string;
  headers: Array<[string, string]>;
  url: string;
  rid: number;
}

/** The update check's answer; `rid` names the found update in the shell, null when there is none. */
export interface UpdateMetadata {
  rid: number | null;
  available: boolean;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

/** One progress message of an update download. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

type NoArgs = Record<string, never>;

/** Arguments and reply of every command, keyed by command key. */
export interface CommandSignatures {
  set_pin: { args: { value: boolean }; reply: null };
  toggle_pin: { args: NoArgs; reply: null };
  get_pin: { args: NoArgs; reply: boolean };
  open_settings: { args: { update: boolean }; reply: null };
  open_devtools: { args: NoArgs; reply: null };
  close_settings: { args: NoArgs; reply: null };
  zoom_window: { args: { scaleFactor: number }; reply: null };

  "plugin:event|listen": { args: { event: string; target: ListenTarget; handler: number }; reply: number };
  "plugin:event|unlisten": { args: { event: string; eventId: number }; reply: null };
  "plugin:event|emit": { args: { event: string; payload: unknown }; reply: null };

  "plugin:app|name": { args: NoArgs; reply: string };
  "plugin:app|version": { args: NoArgs; reply: string };
  "plugin:app|runtime_version": { args: NoArgs; reply: string };

  "plugin:path|resolve_directory": { args: { directory: BaseDirectoryValue }; reply: string };

  "plugin:window|outer_size": { args: { label: string }; reply: PhysicalSizeValue };
  "plugin:window|set_size": { args: { label: string; value: SizeValue; temporary?: boolean }; reply: null };

  "plugin:fs|read_text_file": { args: { path: string; options?: FsOptions }; reply: string };
  "plugin:fs|write_text_file": { args: { path: string; data: string; options?: FsOptions }; reply: null };
  "plugin:fs|mkdir": { args: { path: string; options?: MkdirOptions }; reply: null };
  "plugin:fs|exists": { args: { path: string; options?: FsOptions }; reply: boolean };
  "plugin:fs|read_file": { args: { path: string; options?: FsOptions }; reply: number[] };
  "plugin:fs|write_file": { args: { path: string; data: number[]; options?: FsOptions }; reply: null };

  "plugin:websocket|connect": {
    args: { url: string; onMessage: RawChannel; config?: SocketConnectConfig };
    reply: number;
  };
  "plugin:websocket|send": { args: { id: number; message: SocketMessage }; reply: null };

  "plugin:http|fetch": { args: { clientConfig: FetchClientConfig }; reply: number };
  "plugin:http|fetch_send": { args: { rid: number }; reply: FetchResponseHead };
  "plugin:http|fetch_read_body": { args: { rid: number }; reply: number[] };

  "plugin:process|exit": { args: { code: number }; reply: null };
  "plugin:process|restart": { args: NoArgs; reply: null };

  "plugin:shell|open": { args: { path: string }; reply: null };

  "plugin:window-state|save_window_state": { args: { flags: number }; reply: null };

  "plugin:updater|check": { args: NoArgs; reply: UpdateMetadata };
  "plugin:updater|download_and_install": { args: { rid: number; onEvent: RawChannel }; reply: null };
}

// Fails to compile when the table and the signatures disagree.
type MissingSignature = Exclude<CommandKey, keyof CommandSignatures>;
type UnlistedSignature = Exclude<keyof CommandSignatures, CommandKey>;
export const commandTableIsComplete: [MissingSignature, UnlistedSignature] extends [never, never] ? true : never = true;

export type ArgsOf<K extends CommandKey> = CommandSignatures[K]["args"];
export type ReplyOf<K extends CommandKey> = CommandSignatures[K]["reply"];
