import { Commands, type FetchClientConfig, type FetchResponseHead } from "./commands";
import { invoke } from "./invoke";

/** Prepares a request in the shell; nothing is sent yet. Resolves with the request's resource id. */
export function fetch(clientConfig: FetchClientConfig): Promise<number> {
  return invoke(Commands.httpFetch, { clientConfig });
}

/** Sends the prepared request and resolves with the response head. */
export function fetchSend(rid: number): Promise<FetchResponseHead> {
  return invoke(Commands.httpFetchSend, { rid });
}

/** Reads the whole body of the response whose head carried `rid`. */
export function fetchReadBody(rid: number): Promise<number[]> {
  return invoke(Commands.httpFetchReadBody, { rid });
}
