import { randomBytes } from 'node:crypto';

const DEFAULT_SCOPES = Object.freeze(['rpc', 'identify']);

/** A random text in the style of Discord's OAuth2 codes and tokens. */
function randomToken() {
  return randomBytes(24).toString('base64url').slice(0, 30);
}

/**
 * The OAuth2 side of the fake: authorisation codes handed out by AUTHORIZE,
 * exchanged once each by the token service for an access token, which
 * AUTHENTICATE then accepts. Tests may also accept tokens directly, the way a
 * token stored by an earlier run would be.
 */
export class Grants {
  #codes = new Map(); // code -> scopes
  #tokens = new Map(); // token -> scopes
  #fixedCode = null;
  #fixedAccessToken = null;

  /** Every AUTHORIZE is answered with this code from now on; null: a fresh random one each time. */
  setAuthorizeCode(code) {
    this.#fixedCode = optionalText(code, 'code');
  }

  /** The token service hands out this token from now on; null: a fresh random one each time. */
  setExchangeToken(token) {
    this.#fixedAccessToken = optionalText(token, 'token');
  }

  issueCode(scopes) {
    const code = this.#fixedCode ?? randomToken();
    this.#codes.set(code, scopeList(scopes));
    return code;
  }

  /** Trades an issued code for an access token; a code is good for one exchange. Null when unknown. */
  exchangeCode(code) {
    const scopes = this.#codes.get(code);
    if (scopes === undefined) return null;
    this.#codes.delete(code);
    const token = this.#fixedAccessToken ?? randomToken();
    this.#tokens.set(token, scopes);
    return token;
  }

  acceptToken(token, scopes = DEFAULT_SCOPES) {
    this.#tokens.set(requiredText(token, 'token'), scopeList(scopes));
  }

  revokeToken(token) {
    this.#tokens.delete(token);
  }

  /** The scopes granted to a token, or null when the token is not known. */
  scopesOf(token) {
    return this.#tokens.get(token) ?? null;
  }

  snapshot() {
    return {
      pendingCodes: [...this.#codes.keys()],
      tokens: [...this.#tokens.entries()].map(([token, scopes]) => ({ token, scopes })),
      authorizeCode: this.#fixedCode,
      exchangeToken: this.#fixedAccessToken,
    };
  }
}

function scopeList(scopes) {
  if (scopes === undefined || scopes === null) return [...DEFAULT_SCOPES];
  if (!Array.isArray(scopes) || !scopes.every((s) => typeof s === 'string')) {
    throw new TypeError('scopes must be a list of texts');
  }
  return [...scopes];
}

function requiredText(value, name) {
  if (typeof value !== 'string' || value === '') throw new TypeError(`${name} must be a non-empty text`);
  return value;
}

function optionalText(value, name) {
  return value === null || value === undefined ? null : requiredText(value, name);
}
