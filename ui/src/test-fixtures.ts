import type { VoiceStateUser, VoiceUser } from "./rpc/types";

// Small builders of Discord objects shared by the unit tests.

export function voiceUser(id: string, overrides: Partial<VoiceUser> = {}): VoiceUser {
  return {
    id,
    username: `user${id}`,
    discriminator: "0",
    global_name: `Global ${id}`,
    avatar: `avatar${id}`,
    avatar_decoration_data: null,
    bot: false,
    flags: 0,
    premium_type: 0,
    ...overrides,
  };
}

export function member(id: string, nick: string, overrides: Partial<VoiceStateUser> = {}): VoiceStateUser {
  return {
    nick,
    volume: 100,
    voice_state: { mute: false, deaf: false, self_mute: false, self_deaf: false, suppress: false },
    user: voiceUser(id),
    ...overrides,
  };
}
