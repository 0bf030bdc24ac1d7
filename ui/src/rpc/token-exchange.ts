import { fetch } from "./http";

/**
 * Exchanges an OAuth2 authorisation code for an access token at the maker's
 * service: POST <apiUrl>/token with {"code": …} as a text body. The status is
 * not tested; a reply whose JSON body holds no text `access_token` fails the
 * exchange, so nothing is stored or sent with it.
 */
export async function exchangeAuthorizationCode(apiUrl: string, code: string): Promise<string> {
  const response = await fetch(`${apiUrl}/token`, { method: "POST", body: JSON.stringify({ code }) });
  const reply: unknown = await response.json();
  const token = reply !== null && typeof reply === "object" ? (reply as { access_token?: unknown }).access_token : undefined;
  if (typeof token !== "string") {
    throw new Error(`the token exchange replied without an access token (status ${response.status})`);
  }
  return token;
}
