import { UserdataStore } from "../../rpc/userdata-store";
import type { VoiceUser } from "../../rpc/types";

/**
 * The signed-in user stored under "user_data", or none. A text that is not a
 * JSON object (a damaged or foreign value) counts as no user, so it can never
 * take the settings page down.
 */
export function parseStoredUser(text: string | null): VoiceUser | null {
  if (text === null || text === "") return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
    return value as VoiceUser;
  } catch (error) {
    console.warn(`the stored "${UserdataStore.keys.userData}" is not JSON: ${String(error)}`);
    return null;
  }
}

/** The user's id as a text, or none when the record has no usable id. */
export function userId(user: VoiceUser | null): string | null {
  const id: unknown = user?.id;
  if (typeof id === "string" && id !== "") return id;
  if (typeof id === "number") return String(id);
  return null;
}
