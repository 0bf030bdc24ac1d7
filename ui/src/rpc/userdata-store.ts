import type { VoiceUser } from "./types";

/**
 * The sign-in data kept in the web views' local storage, which both windows
 * share: the access token, its expiry and the signed-in user.
 */
export class UserdataStore {
  static readonly keys = {
    accessToken: "discord_access_token",
    accessTokenExpiry: "discord_access_token_expiry",
    userData: "user_data",
  } as const;

  readonly keys = UserdataStore.keys;

  constructor(private readonly storage: Storage = window.localStorage) {}

  /** The stored token text, or null when none is stored. */
  get accessToken(): string | null {
    return this.storage.getItem(this.keys.accessToken);
  }

  setAccessToken(token: string): void {
    this.storage.setItem(this.keys.accessToken, token);
  }

  setAccessTokenExpiry(expiry: string): void {
    this.storage.setItem(this.keys.accessTokenExpiry, expiry);
  }

  setUserdata(user: VoiceUser): void {
    this.storage.setItem(this.keys.userData, JSON.stringify(user));
  }

  /** Removes the token and its expiry; the user data stays. */
  removeAccessToken(): void {
    this.storage.removeItem(this.keys.accessToken);
    this.storage.removeItem(this.keys.accessTokenExpiry);
  }
}
