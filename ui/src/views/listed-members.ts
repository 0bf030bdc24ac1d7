import type { QuillvaneUser } from "../store";

export interface MemberFilter {
  ownId: string | null;
  showOnlyTalkingUsers: boolean;
  showOwnUser: boolean;
}

/** The members to list, in the store's order. */
export function listedMembers(users: Iterable<QuillvaneUser>, filter: MemberFilter): QuillvaneUser[] {
  return [...users].filter((user) => {
    if (filter.showOnlyTalkingUsers && !user.talking) return false;
    if (filter.ownId !== null && user.id === filter.ownId && !filter.showOwnUser) return false;
    return true;
  });
}
