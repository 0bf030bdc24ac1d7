import { useCallback, useState, useSyncExternalStore } from "react";
import { useAppStore, type QuillvaneUser } from "../store";

type Members = Map<string, QuillvaneUser>;

/** Whether two records hold the same fields with the same values, `talking` aside. */
function sameApartFromTalking(a: QuillvaneUser, b: QuillvaneUser): boolean {
  if (a === b) return true;
  const keys = Object.keys(a) as Array<keyof QuillvaneUser>;
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => key === "talking" || (key in b && Object.is(a[key], b[key])));
}

/** Whether two member maps list the same members in the same order and differ in `talking` flags at most. */
export function differOnlyInTalking(previous: Members, next: Members): boolean {
  if (previous === next) return true;
  if (previous.size !== next.size) return false;
  // Runs for every speaking event: walked without an entry pair per member.
  const nextIds = next.keys();
  let same = true;
  previous.forEach((record, id) => {
    if (same) same = nextIds.next().value === id && sameApartFromTalking(record, next.get(id) as QuillvaneUser);
  });
  return same;
}

/**
 * Picks the map a member list shows from the store's successive maps. Unless
 * `followTalking`, a map that differs from the one shown in `talking` flags
 * alone keeps the one shown. Each map is compared with the store's previous
 * one, not with the one shown: a speaking event copies one record, so the
 * comparison finds every other record identical at once, where against the
 * shown map it would read the fields of every member that spoke since.
 */
export class MembersShown {
  private shown: Members | null = null;
  private seen: Members | null = null;

  pick(users: Members, followTalking: boolean): Members {
    const previous = this.seen;
    this.seen = users;
    // The map shown differs from `previous` in talking flags at most, so it
    // does from `users` when `previous` does. Both are set by the first pick.
    if (!followTalking && previous !== null && this.shown !== null && differOnlyInTalking(previous, users)) {
      return this.shown;
    }
    this.shown = users;
    return users;
  }
}

/**
 * The store's members. Unless `followTalking`, a change of nothing but `talking`
 * flags keeps the map the caller had, so a speaking event renders no list: the
 * rows' rings follow the flag themselves.
 */
export function useMembers(followTalking: boolean): Members {
  const [members] = useState(() => new MembersShown());
  const snapshot = useCallback(() => members.pick(useAppStore.getState().users, followTalking), [members, followTalking]);
  return useSyncExternalStore(useAppStore.subscribe, snapshot);
}
