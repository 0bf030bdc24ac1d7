import { Commands } from "./commands";
import { invoke } from "./invoke";

// The shell's own application commands (not held to the access list).

export async function setPin(value: boolean): Promise<void> {
  await invoke(Commands.setPin, { value });
}

export async function togglePin(): Promise<void> {
  await invoke(Commands.togglePin);
}

export function getPin(): Promise<boolean> {
  return invoke(Commands.getPin);
}

export async function openSettings(update: boolean): Promise<void> {
  await invoke(Commands.openSettings, { update });
}

export async function openDevtools(): Promise<void> {
  await invoke(Commands.openDevtools);
}

export async function closeSettings(): Promise<void> {
  await invoke(Commands.closeSettings);
}

export async function zoomWindow(scaleFactor: number): Promise<void> {
  await invoke(Commands.zoomWindow, { scaleFactor });
}
