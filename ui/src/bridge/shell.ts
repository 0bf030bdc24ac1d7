import { Commands } from "./commands";
import { invoke } from "./invoke";

/** Opens a web address in the browser or a folder in the file manager. */
export async function open(path: string): Promise<void> {
  await invoke(Commands.shellOpen, { path });
}
