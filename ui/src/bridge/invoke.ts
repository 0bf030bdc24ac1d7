import type { ArgsOf, CommandKey, ReplyOf } from "./commands";
import { shellGlobal } from "./global";

/** The failure text of a rejected command: the shell rejects with a plain string. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

type InvokeParameters<K extends CommandKey> =
  ArgsOf<K> extends Record<string, never> ? [] : [args: ArgsOf<K>];

/**
 * Sends one command to the shell and resolves with its reply. A refusal or a
 * failure rejects with the shell's error text, always as a string.
 */
export async function invoke<K extends CommandKey>(cmd: K, ...args: InvokeParameters<K>): Promise<ReplyOf<K>> {
  const global = shellGlobal();
  try {
    return (await global.invoke(cmd, args[0] as Record<string, unknown> | undefined)) as ReplyOf<K>;
  } catch (error) {
    throw errorText(error);
  }
}
