import type { RPCCommand } from "./command";
import type { RPCEvent } from "./event";

/** Discord's channel type numbers (6 to 9 are unassigned). */
export const CHANNEL_TYPES = {
  GUILD_TEXT: 0,
  DM: 1,
  GUILD_VOICE: 2,
  GROUP_DM: 3,
  GUILD_CATEGORY: 4,
  GUILD_ANNOUNCEMENT: 5,
  ANNOUNCEMENT_THREAD: 10,
  PUBLIC_THREAD: 11,
  PRIVATE_THREAD: 12,
  GUILD_STAGE_VOICE: 13,
  GUILD_DIRECTORY: 14,
  GUILD_FORUM: 15,
  GUILD_MEDIA: 16,
} as const;

/** One frame, in either direction. */
export interface DiscordPayload {
  cmd: RPCCommand | `${RPCCommand}`;
  args?: Record<string, unknown>;
  data?: unknown;
  evt?: RPCEvent | `${RPCEvent}` | null;
  nonce?: string;
}

/** A Discord user as received; Discord sends more fields, kept as they came. */
export interface VoiceUser {
  id: string;
  username: string;
  discriminator?: unknown;
  global_name?: string | null;
  avatar: string | null;
  avatar_decoration_data?: unknown;
  bot?: boolean;
  flags?: number;
  premium_type?: number;
  [field: string]: unknown;
}

export interface VoiceStateFlags {
  mute: boolean;
  deaf: boolean;
  self_mute: boolean;
  self_deaf: boolean;
  suppress: boolean;
}

/** One member of a voice channel as Discord describes it. */
export interface VoiceStateUser {
  nick: string;
  volume?: number;
  voice_state: VoiceStateFlags;
  user: VoiceUser;
  [field: string]: unknown;
}

/** The voice channel the user is in, as a GET_SELECTED_VOICE_CHANNEL reply carries it. */
export interface CurrentChannel {
  id: string;
  name: string;
  type: number;
  voice_states: VoiceStateUser[];
  [field: string]: unknown;
}
