import type { Channel } from "./channel";
import { Commands, type DownloadEvent, type UpdateMetadata } from "./commands";
import { invoke } from "./invoke";

export function check(): Promise<UpdateMetadata> {
  return invoke(Commands.updaterCheck);
}

/** Downloads, verifies and starts the installer; the process ends during a successful call. */
export async function downloadAndInstall(rid: number, onEvent: Channel<DownloadEvent>): Promise<void> {
  await invoke(Commands.updaterDownloadAndInstall, { rid, onEvent: onEvent.raw });
}
