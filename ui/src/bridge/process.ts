import { Commands } from "./commands";
import { invoke } from "./invoke";

/** Ends the application through its orderly exit path. */
export async function exit(code = 0): Promise<void> {
  await invoke(Commands.processExit, { code });
}

export async function relaunch(): Promise<void> {
  await invoke(Commands.processRestart);
}
