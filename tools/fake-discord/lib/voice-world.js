// What the fake Discord client knows about voice: the signed-in user, the
// scripted channels with their members, and which channel the user is in.
// Every change returns the events Discord would push for it, in order, as
// { evt, channelId, data }; channelId names the channel whose subscribers get
// the event (null for VOICE_CHANNEL_SELECT, which is not per channel).

export const DEFAULT_USER = Object.freeze({
  id: '53908232506183680',
  username: 'mason',
  discriminator: '0',
  global_name: 'Mason',
  avatar: null,
});

const LEAVE_ORDERS = ['delete-first', 'select-first'];
const CHANNEL_DEFAULTS = { type: 2, bitrate: 64000, user_limit: 0, guild_id: null, position: 0 };

export class VoiceWorld {
  #user = makeUser(DEFAULT_USER);
  #channels = new Map(); // id -> { info, members: Map(userId -> VoiceStateUser) }
  #userChannelId = null;
  // The user's own voice state, kept across moves between channels.
  #ownState = makeMember({ user: this.#user });

  get user() {
    return structuredClone(this.#user);
  }

  get userChannelId() {
    return this.#userChannelId;
  }

  setUser(input) {
    const user = makeUser(input);
    if (this.#userChannelId !== null && user.id !== this.#user.id) {
      throw new Error('the signed-in user cannot change identity while in a voice channel');
    }
    this.#user = user;
    this.#ownState = { ...this.#ownState, user };
    const channel = this.#userChannelId === null ? null : this.#channels.get(this.#userChannelId);
    channel?.members.set(user.id, this.#ownState);
  }

  /** Creates or replaces a channel and its members; pushes no event (a scene set before the test acts). */
  setChannel({ members = [], ...input }) {
    const id = requiredId(input.id, 'channel id');
    if (typeof input.name !== 'string') throw new TypeError('channel name must be a text');
    if (!Array.isArray(members)) throw new TypeError('channel members must be a list');
    const info = { id, name: input.name, ...CHANNEL_DEFAULTS, ...input };
    const memberMap = new Map();
    for (const memberInput of members) {
      const member = makeMember(memberInput);
      if (member.user.id === this.#user.id) {
        throw new Error('the signed-in user enters a channel through setUserChannel, not as a member');
      }
      if (memberMap.has(member.user.id) || this.#channelOfMember(member.user.id, id) !== null) {
        throw new Error(`user ${member.user.id} is already in a voice channel`);
      }
      memberMap.set(member.user.id, member);
    }
    if (this.#userChannelId === id) memberMap.set(this.#user.id, this.#ownState);
    this.#channels.set(id, { info, members: memberMap });
  }

  removeChannel(id) {
    if (this.#userChannelId === id) throw new Error(`the signed-in user is in channel ${id}`);
    if (!this.#channels.delete(id)) throw new Error(`no channel ${id}`);
  }

  hasChannel(id) {
    return this.#channels.has(id);
  }

  /** The channel as GET_CHANNEL returns it, or null when unknown. */
  channelObject(id) {
    const channel = this.#channels.get(id);
    if (channel === undefined) return null;
    return structuredClone({ ...channel.info, voice_states: [...channel.members.values()] });
  }

  channelIds() {
    return [...this.#channels.keys()];
  }

  /**
   * Moves the signed-in user into a channel, to another one, or out of voice (null).
   * `order` says whether VOICE_CHANNEL_SELECT comes before or after the user's own
   * VOICE_STATE_DELETE in the channel left; `voiceState` etc. (a member patch) change
   * the user's own state in the channel joined.
   */
  setUserChannel(channelId, { order = 'delete-first', member: patch = {} } = {}) {
    if (!LEAVE_ORDERS.includes(order)) throw new Error(`order must be one of ${LEAVE_ORDERS.join(', ')}`);
    const from = this.#userChannelId;
    const to = channelId === null ? null : requiredId(channelId, 'channel id');
    if (to !== null && !this.#channels.has(to)) throw new Error(`no channel ${to}`);
    if (from === to) throw new Error(to === null ? 'the user is in no voice channel' : `the user is already in channel ${to}`);

    const events = [];
    const select = {
      evt: 'VOICE_CHANNEL_SELECT',
      channelId: null,
      data: { channel_id: to, guild_id: to === null ? null : this.#channels.get(to).info.guild_id },
    };
    if (from === null) {
      events.push(select);
    } else {
      this.#channels.get(from).members.delete(this.#user.id);
      const left = { evt: 'VOICE_STATE_DELETE', channelId: from, data: this.#ownState };
      events.push(...(order === 'delete-first' ? [left, select] : [select, left]));
    }
    this.#userChannelId = to;
    if (to !== null) {
      this.#ownState = mergeMember(this.#ownState, patch);
      this.#channels.get(to).members.set(this.#user.id, this.#ownState);
      events.push({ evt: 'VOICE_STATE_CREATE', channelId: to, data: this.#ownState });
    }
    return structuredClone(events);
  }

  addMember(channelId, input) {
    const channel = this.#channels.get(channelId);
    if (channel === undefined) throw new Error(`no channel ${channelId}`);
    const member = makeMember(input);
    if (member.user.id === this.#user.id) {
      throw new Error('the signed-in user enters a channel through setUserChannel, not as a member');
    }
    if (this.#channelOfMember(member.user.id) !== null) throw new Error(`user ${member.user.id} is already in a voice channel`);
    channel.members.set(member.user.id, member);
    return structuredClone([{ evt: 'VOICE_STATE_CREATE', channelId, data: member }]);
  }

  /** Changes a member's state (the signed-in user's too): voice_state and user are merged, other fields replaced. */
  updateMember(userId, patch) {
    const channelId = this.#requireChannelOfMember(userId);
    const members = this.#channels.get(channelId).members;
    const member = mergeMember(members.get(userId), patch);
    members.set(userId, member);
    if (userId === this.#user.id) {
      this.#ownState = member;
      this.#user = member.user;
    }
    return structuredClone([{ evt: 'VOICE_STATE_UPDATE', channelId, data: member }]);
  }

  removeMember(userId) {
    if (userId === this.#user.id) throw new Error('the signed-in user leaves through setUserChannel(null)');
    const channelId = this.#requireChannelOfMember(userId);
    const members = this.#channels.get(channelId).members;
    const member = members.get(userId);
    members.delete(userId);
    return structuredClone([{ evt: 'VOICE_STATE_DELETE', channelId, data: member }]);
  }

  setSpeaking(userId, speaking) {
    if (typeof speaking !== 'boolean') throw new TypeError('speaking must be true or false');
    const channelId = this.#requireChannelOfMember(userId);
    return [{ evt: speaking ? 'SPEAKING_START' : 'SPEAKING_STOP', channelId, data: { user_id: userId } }];
  }

  snapshot() {
    return {
      user: this.user,
      userChannelId: this.#userChannelId,
      channels: this.channelIds().map((id) => this.channelObject(id)),
    };
  }

  #channelOfMember(userId, exceptChannelId = null) {
    for (const [id, channel] of this.#channels) {
      if (id !== exceptChannelId && channel.members.has(userId)) return id;
    }
    return null;
  }

  #requireChannelOfMember(userId) {
    const channelId = this.#channelOfMember(userId);
    if (channelId === null) throw new Error(`user ${userId} is in no voice channel`);
    return channelId;
  }
}

/** A Discord user with the fields Discord sends; `id` is required, the rest has defaults. */
export function makeUser(input) {
  if (input === null || typeof input !== 'object') throw new TypeError('user must be an object');
  const id = requiredId(input.id, 'user id');
  return {
    id,
    username: `user${id.slice(-4)}`,
    discriminator: '0',
    global_name: null,
    avatar: null,
    avatar_decoration_data: null,
    bot: false,
    flags: 0,
    premium_type: 0,
    ...input,
    id,
  };
}

/** A voice channel member in Discord's voice-state shape, defaults filled in. */
export function makeMember(input) {
  if (input === null || typeof input !== 'object') throw new TypeError('member must be an object');
  const user = makeUser(input.user);
  return {
    ...input,
    voice_state: { ...voiceStateDefaults(), ...input.voice_state },
    user,
    nick: input.nick ?? user.global_name ?? user.username,
    volume: input.volume ?? 100,
    mute: input.mute ?? false,
    pan: input.pan ?? { left: 1.0, right: 1.0 },
  };
}

function mergeMember(member, patch) {
  if (patch === null || typeof patch !== 'object') throw new TypeError('member patch must be an object');
  if (patch.user?.id !== undefined && patch.user.id !== member.user.id) throw new Error('a member patch cannot change the user id');
  return {
    ...member,
    ...patch,
    voice_state: { ...member.voice_state, ...patch.voice_state },
    user: { ...member.user, ...patch.user },
  };
}

function voiceStateDefaults() {
  return { mute: false, deaf: false, self_mute: false, self_deaf: false, suppress: false };
}

function requiredId(value, name) {
  if (typeof value !== 'string' || value === '') throw new TypeError(`${name} must be a non-empty text (Discord ids are decimal texts)`);
  return value;
}
