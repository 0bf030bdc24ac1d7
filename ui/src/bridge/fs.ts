import { Commands, type FsOptions, type MkdirOptions } from "./commands";
import { invoke } from "./invoke";

export function readTextFile(path: string, options?: FsOptions): Promise<string> {
  return invoke(Commands.fsReadTextFile, options === undefined ? { path } : { path, options });
}

export async function writeTextFile(path: string, data: string, options?: FsOptions): Promise<void> {
  await invoke(Commands.fsWriteTextFile, options === undefined ? { path, data } : { path, data, options });
}

export async function mkdir(path: string, options?: MkdirOptions): Promise<void> {
  await invoke(Commands.fsMkdir, options === undefined ? { path } : { path, options });
}

export function exists(path: string, options?: FsOptions): Promise<boolean> {
  return invoke(Commands.fsExists, options === undefined ? { path } : { path, options });
}
