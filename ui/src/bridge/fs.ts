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

/** The file's bytes, whatever their encoding. */
export async function readFile(path: string, options?: FsOptions): Promise<Uint8Array> {
  return Uint8Array.from(await invoke(Commands.fsReadFile, options === undefined ? { path } : { path, options }));
}

/** Replaces the file's content with these bytes. */
export async function writeFile(path: string, bytes: Uint8Array, options?: FsOptions): Promise<void> {
  const data = Array.from(bytes);
  await invoke(Commands.fsWriteFile, options === undefined ? { path, data } : { path, data, options });
}
