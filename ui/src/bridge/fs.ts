import { Commands, type FsOptions, type MkdirOptions, type RenameOptions } from "./commands";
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

/** Moves a file to a new name; an existing file of that name is replaced. */
export async function rename(oldPath: string, newPath: string, options?: RenameOptions): Promise<void> {
  await invoke(Commands.fsRename, options === undefined ? { oldPath, newPath } : { oldPath, newPath, options });
}
