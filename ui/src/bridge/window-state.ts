import { Commands } from "./commands";
import { invoke } from "./invoke";

export const StateFlags = {
  SIZE: 1,
  POSITION: 2,
  MAXIMIZED: 4,
  VISIBLE: 8,
  DECORATIONS: 16,
  FULLSCREEN: 32,
} as const;

export async function saveWindowState(flags: number): Promise<void> {
  await invoke(Commands.windowStateSave, { flags });
}
