import { memo, useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { DirectionLR } from "../config/record";
import { AVATAR_HOST } from "../constants";
import { useAppStore, type QuillvaneUser } from "../store";
import { joinClasses } from "@/utils/cn";
import { HeadphonesOff, MicOff } from "./icons";

export const DEFAULT_AVATAR = "/img/default.png";

const SERVER_ICON = "fill-[#dc2626]";
const RING_SPEAKING = "border-[#22c55e]";
const RING_SILENT = "border-[#27272a]";
const SELF_ICON = "fill-[#a3a3a3]";

const ringColour = (talking: boolean) => (talking ? RING_SPEAKING : RING_SILENT);

/** The member's picture on Discord's avatar host, or the default picture when the member has none. */
export function avatarUrl(id: string, avatarHash: string | null | undefined): string {
  if (avatarHash === undefined || avatarHash === null || avatarHash === "") return DEFAULT_AVATAR;
  return `${AVATAR_HOST}/avatars/${encodeURIComponent(id)}/${encodeURIComponent(avatarHash)}.jpg`;
}

export type BadgeIcon = { icon: "headphones-off" | "mic-off"; fill: string } | null;

/** The strongest mute or deafen state: server deafen, server mute, self deafen, self mute. */
export function badgeIcon(item: QuillvaneUser): BadgeIcon {
  if (item.deafened) return { icon: "headphones-off", fill: SERVER_ICON };
  if (item.muted) return { icon: "mic-off", fill: SERVER_ICON };
  if (item.selfDeafened) return { icon: "headphones-off", fill: SELF_ICON };
  if (item.selfMuted) return { icon: "mic-off", fill: SELF_ICON };
  return null;
}

function Badge({ item, alignDirection }: { item: QuillvaneUser; alignDirection: DirectionLR }) {
  const badge = badgeIcon(item);
  const Icon = badge?.icon === "headphones-off" ? HeadphonesOff : MicOff;
  return (
    <div
      data-slot="badge"
      className={joinClasses(
        "pointer-events-none absolute -bottom-2 left-3 flex h-6 min-w-6 items-center rounded-full py-0.5 pr-1",
        badge === null ? "bg-transparent" : "bg-black/80",
        // From 200 px the name pill shows the state instead, except when centred.
        alignDirection !== "center" && "sm:hidden",
      )}
    >
      {badge !== null && <Icon className={badge.fill} />}
    </div>
  );
}

function NamePill({ item }: { item: QuillvaneUser }) {
  const quieted = Boolean(item.muted || item.selfMuted);
  return (
    <div
      data-slot="pill"
      className={joinClasses(
        "pointer-events-none hidden max-w-[calc(100%-50px)] items-center rounded-md bg-[#27272a] px-2 py-1 sm:flex",
        quieted ? "text-[#a1a1aa]" : "text-white",
      )}
    >
      <span className="truncate">{item.username}</span>
      {(item.muted || item.selfMuted) && <MicOff className={item.muted ? SERVER_ICON : "fill-current"} />}
      {(item.deafened || item.selfDeafened) && <HeadphonesOff className={item.deafened ? SERVER_ICON : "fill-current"} />}
    </div>
  );
}

/**
 * Keeps the ring's colour in step with the member's `talking` flag in the store,
 * set straight on the element: a speaking event then costs no render of the row
 * or of the list. The rendered class names leave the colour out, so no later
 * render of the row undoes it. A member the store does not hold keeps the
 * record's own flag.
 */
function useSpeakingRing(id: string, talking: boolean): RefObject<HTMLDivElement> {
  const ring = useRef<HTMLDivElement>(null);

  // Before the browser paints, so the first frame already has the right colour.
  useLayoutEffect(() => {
    const element = ring.current;
    if (element === null) return;
    const talkingIn = (users: Map<string, QuillvaneUser>) => users.get(id)?.talking ?? talking;
    let shown = talkingIn(useAppStore.getState().users);
    element.classList.toggle(RING_SPEAKING, shown);
    element.classList.toggle(RING_SILENT, !shown);
    return useAppStore.subscribe((state, previous) => {
      if (state.users === previous.users) return;
      const now = talkingIn(state.users);
      if (now === shown) return;
      // One change of the class attribute per speaking change: the page
      // restyles the ring once instead of once per colour class.
      element.classList.replace(ringColour(shown), ringColour(now));
      shown = now;
    });
  }, [id, talking]);

  return ring;
}

/**
 * One member of the voice channel: avatar in its speaking ring, and a badge or
 * a name pill. The store keeps an unchanged member's record as it was, so a
 * change of one member re-renders only that member's row; speaking only
 * recolours the ring.
 */
export const User = memo(function User({ item, alignDirection }: { item: QuillvaneUser; alignDirection: DirectionLR }) {
  const source = avatarUrl(item.id, item.avatarHash);
  // The source that failed to load; a new avatar hash gets its own attempt.
  const [failedSource, setFailedSource] = useState<string | null>(null);
  const failed = failedSource === source;
  const ring = useSpeakingRing(item.id, item.talking);

  return (
    <div className={joinClasses("flex items-center gap-2 px-2 py-1", alignDirection === "right" && "flex-row-reverse")}>
      <div ref={ring} data-slot="ring" className="pointer-events-none relative shrink-0 rounded-full border-2">
        <img
          src={failed ? DEFAULT_AVATAR : source}
          alt="avatar"
          className="pointer-events-none h-8 w-8 rounded-full"
          // Once fallen back, a failure of the default picture changes nothing further.
          onError={failed ? undefined : () => setFailedSource(source)}
        />
        <Badge item={item} alignDirection={alignDirection} />
      </div>
      {alignDirection !== "center" && <NamePill item={item} />}
    </div>
  );
});
