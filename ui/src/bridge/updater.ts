import type { Channel } from "./channel";
import { Commands, type DownloadEvent, type UpdateMetadata } from "./commands";
import { invoke } from "./invoke";

/** Asks the update service whether a newer version exists. */
export function check(): Promise<UpdateMetadata> {
  return invoke(Commands.updaterCheck);
}

/**
 * Downloads, verifies and installs the update the shell keeps under `rid`;
 * on success the process ends during the call, so it never answers.
 */
export async function downloadAndInstall(rid: number, onEvent: Channel<DownloadEvent>): Promise<void> {
  await invoke(Commands.updaterDownloadAndInstall, { rid, onEvent: onEvent.raw });
}
