import { Commands } from "./commands";
import { invoke } from "./invoke";

export function getName(): Promise<string> {
  return invoke(Commands.appName);
}

export function getVersion(): Promise<string> {
  return invoke(Commands.appVersion);
}

/** The version of the runtime the shell stands on. */
export function getRuntimeVersion(): Promise<string> {
  return invoke(Commands.appRuntimeVersion);
}
