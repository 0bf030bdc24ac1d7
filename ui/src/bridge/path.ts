import { BaseDirectory, Commands } from "./commands";
import { invoke } from "./invoke";

/** The application configuration folder's absolute path (granted to the settings window only). */
export function appConfigDir(): Promise<string> {
  return invoke(Commands.pathResolveDirectory, { directory: BaseDirectory.AppConfig });
}
