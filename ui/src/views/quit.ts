import { process as shellProcess } from "@/bridge";

/** Ends the application through the shell's orderly exit path, with code 0. */
export function quitApp(): Promise<void> {
  return shellProcess.exit(0);
}
