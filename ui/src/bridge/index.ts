// The page side of the shell bridge: the only module that touches the injected
// global. Browser tests substitute it (the "@/bridge" alias) to run without the shell.
export * from "./commands";
export { errorText, invoke } from "./invoke";
export { Channel } from "./channel";
export type { OsValues, QuillvaneGlobal, RawChannel } from "./global";
export { emit, listen, type BridgeEvent, type UnlistenFn } from "./event";
export * from "./shell-commands";
export * as app from "./app";
export * as path from "./path";
export * as appWindow from "./window";
export * as fs from "./fs";
export * as websocket from "./websocket";
export * as http from "./http";
export * as process from "./process";
export * as shell from "./shell";
export * as windowState from "./window-state";
export * as os from "./os";
export * as updater from "./updater";
