import { useCallback, useRef, useSyncExternalStore } from "react";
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
 * The store's members. Unless `followTalking`, a change of nothing but `talking`
 * flags keeps the map the caller had, so a speaking event renders no list: the
 * rows' rings follow the flag themselves.
 */
export function useMembers(followTalking: boolean): Members {
  const shown = useRef<Members | null>(null);
  const snapshot = useCallback(() => {
    const users = useAppStore.getState().users;
    if (!followTalking && shown.current !== null && differOnlyInTalking(shown.current, users)) return shown.current;
    shown.current = users;
    return users;
  }, [followTalking]);
  return useSyncExternalStore(useAppStore.subscribe, snapshot);
}
