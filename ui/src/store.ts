import { create } from "zustand";
import type { CurrentChannel, VoiceStateUser, VoiceUser } from "./rpc/types";

/** One member as one overlay row shows it, fields in this order. */
export interface QuillvaneUser {
  username?: string;
  globalUsername?: string | null;
  avatarHash?: string | null;
  avatarDecorationData?: unknown;
  muted?: boolean;
  deafened?: boolean;
  selfDeafened?: boolean;
  selfMuted?: boolean;
  suppressed?: boolean;
  talking: boolean;
  id: string;
  volume?: number;
  bot?: boolean;
  flags?: number;
  premium?: number;
  discriminator?: unknown;
  lastUpdate: number;
}

/** One join or leave as the settings window's history lists it. */
export type JoinHistoryLogUser = QuillvaneUser & { event: "join" | "leave"; timestamp: number };

export interface AppState {
  visible: boolean;
  pin: boolean;
  me: VoiceUser | null;
  currentChannel: CurrentChannel | null;
  /** The channel's members keyed by user id; the map's order is the display order. */
  users: Map<string, QuillvaneUser>;
  discordErrors: Set<string>;
}

export interface AppActions {
  setAppVisible(value: boolean): void;
  setPin(enabled: boolean): void;
  setTalking(id: string, talking: boolean): void;
  setUsers(users: VoiceStateUser[]): void;
  updateUser(user: VoiceStateUser): void;
  clearUsers(): void;
  removeUser(id: string): void;
  addUser(user: VoiceStateUser): void;
  setCurrentChannel(channel: CurrentChannel | null): void;
  setMe(user: VoiceUser | null): void;
  pushError(message: string): void;
  resetErrors(): void;
}

/** Copies a field only when its source is present, so absent stays absent. */
function copyPresent<T extends object>(record: T, field: keyof T, value: unknown): void {
  if (value !== undefined) (record as Record<keyof T, unknown>)[field] = value;
}

/** Builds a member record from Discord's voice-state entry; `talking` starts false. */
export function createUserStateItem(entry: VoiceStateUser): QuillvaneUser {
  const user = entry.user;
  const state = entry.voice_state as Partial<VoiceStateUser["voice_state"]> | undefined;
  const record = {} as QuillvaneUser;
  copyPresent(record, "username", entry.nick);
  copyPresent(record, "globalUsername", user.global_name);
  copyPresent(record, "avatarHash", user.avatar);
  copyPresent(record, "avatarDecorationData", user.avatar_decoration_data);
  copyPresent(record, "muted", state?.mute);
  copyPresent(record, "deafened", state?.deaf);
  copyPresent(record, "selfDeafened", state?.self_deaf);
  copyPresent(record, "selfMuted", state?.self_mute);
  copyPresent(record, "suppressed", state?.suppress);
  record.talking = false;
  copyPresent(record, "id", user.id);
  copyPresent(record, "volume", entry.volume);
  copyPresent(record, "bot", user.bot);
  copyPresent(record, "flags", user.flags);
  copyPresent(record, "premium", user.premium_type);
  copyPresent(record, "discriminator", user.discriminator);
  record.lastUpdate = 0;
  return record;
}

/** A join-history entry: the member record, then the event, then the time in milliseconds. */
export function createJoinHistoryLogUser(entry: VoiceStateUser, event: "join" | "leave", timestamp: number): JoinHistoryLogUser {
  return { ...createUserStateItem(entry), event, timestamp };
}

// The page's default locale with default options: base letters, then accents, then case;
// digits compare one by one, not as numbers. A member without a name sorts as an empty name.
// Made at the first comparison: making it loads the locale's collation rules, which the
// page's first frame, made before any member is known, does not need.
let nameCollator: Intl.Collator | undefined;

function compareMembers(ownId: string | undefined, a: { id: string; name?: string }, b: { id: string; name?: string }): number {
  if (ownId !== undefined && a.id === ownId) return -1;
  if (ownId !== undefined && b.id === ownId) return 1;
  nameCollator ??= new Intl.Collator();
  return nameCollator.compare(a.name ?? "", b.name ?? "");
}

/** Discord's member list as a map in display order: the own user first, then by name, stably. */
export function sortUserList(ownId: string | undefined, list: VoiceStateUser[]): Map<string, QuillvaneUser> {
  const sorted = [...list].sort((a, b) =>
    compareMembers(ownId, { id: a.user.id, name: a.nick }, { id: b.user.id, name: b.nick }),
  );
  return new Map(sorted.map((entry) => [entry.user.id, createUserStateItem(entry)]));
}

/** The same order over member records, which stay unchanged. */
export function sortQuillvaneUsers(ownId: string | undefined, users: Map<string, QuillvaneUser>): Map<string, QuillvaneUser> {
  const sorted = [...users.entries()].sort(([, a], [, b]) =>
    compareMembers(ownId, { id: a.id, name: a.username }, { id: b.id, name: b.username }),
  );
  return new Map(sorted);
}

export type AppStore = AppState & AppActions;

// Every action returns the state object itself when nothing changes: the store
// then keeps it and tells no observer.
export const useAppStore = create<AppStore>()((set) => ({
  visible: true,
  pin: false,
  me: null,
  currentChannel: null,
  users: new Map(),
  discordErrors: new Set(),

  setAppVisible: (value) => set((state) => (state.visible === value ? state : { visible: value })),
  setPin: (enabled) => set((state) => (state.pin === enabled ? state : { pin: enabled })),
  setTalking: (id, talking) =>
    set((state) => {
      const member = state.users.get(id);
      if (member === undefined || member.talking === talking) return state;
      return { users: new Map(state.users).set(id, { ...member, talking }) };
    }),
  setUsers: (list) =>
    set((state) => {
      if (list.length === 0 && state.users.size === 0) return state;
      return { users: sortUserList(state.me?.id, list) };
    }),
  updateUser: (entry) => set((state) => ({ users: new Map(state.users).set(entry.user.id, createUserStateItem(entry)) })),
  clearUsers: () => set((state) => (state.users.size === 0 ? state : { users: new Map() })),
  removeUser: (id) =>
    set((state) => {
      if (!state.users.has(id)) return state;
      const users = new Map(state.users);
      users.delete(id);
      return { users };
    }),
  addUser: (entry) =>
    set((state) => {
      const users = new Map(state.users).set(entry.user.id, createUserStateItem(entry));
      return { users: sortQuillvaneUsers(state.me?.id, users) };
    }),
  setCurrentChannel: (channel) => set((state) => (state.currentChannel === channel ? state : { currentChannel: channel })),
  setMe: (user) => set((state) => (state.me === user ? state : { me: user })),
  pushError: (message) =>
    set((state) => (state.discordErrors.has(message) ? state : { discordErrors: new Set(state.discordErrors).add(message) })),
  resetErrors: () => set((state) => (state.discordErrors.size === 0 ? state : { discordErrors: new Set() })),
}));
