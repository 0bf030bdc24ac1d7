import { ArrowLeftToLine, ArrowRightToLine, ChevronsRightLeft, Download, Pin, Settings, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router-dom";
import { appWindow, openSettings, togglePin } from "@/bridge";
import type { DirectionLR } from "../config/record";
import { usePlatformInfo } from "../hooks/use-platform-info";
import { usePageServices } from "../page-services";
import { Route } from "../routes";
import { CHANNEL_TYPES } from "../rpc/types";
import { useAppStore } from "../store";
import { joinClasses } from "../utils/cn";

/** The alignment cycle, in the order the alignment button steps through it. */
export const horizontalAlignments: ReadonlyArray<{ direction: DirectionLR; name: string; Icon: LucideIcon }> = [
  { direction: "left", name: "Left", Icon: ArrowLeftToLine },
  { direction: "center", name: "Center", Icon: ChevronsRightLeft },
  { direction: "right", name: "Right", Icon: ArrowRightToLine },
];

/** The routes on which the bar draws; the settings window's route is not one of them. */
const BAR_ROUTES: readonly string[] = [Route.Channel, Route.Error, Route.Authorise];

/** The drag-region marker: a left press on an element that itself carries it moves the window. */
const dragRegion = { [appWindow.DRAG_REGION_ATTRIBUTE]: "" };

export interface NavBarProps {
  pin: boolean;
  alignDirection: DirectionLR;
  setAlignDirection: (direction: DirectionLR) => void;
  isUpdateAvailable: boolean;
}

/** The title for a channel: "Private call" for direct-message calls, else its name. */
export function channelTitle(channel: { type: number; name?: string | null } | null): string | null {
  if (channel === null) return null;
  if (channel.type === CHANNEL_TYPES.DM || channel.type === CHANNEL_TYPES.GROUP_DM) return "Private call";
  return channel.name ?? null;
}

const ICON = "h-5 w-5";

/**
 * The overlay's title bar while unpinned: the handle to drag the window by, the
 * channel's name, and from 200 px the update, alignment, pin and settings buttons.
 */
export function NavBar({ pin, alignDirection, setAlignDirection, isUpdateAvailable }: NavBarProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const currentChannel = useAppStore((state) => state.currentChannel);
  const { config, telemetry } = usePageServices();
  const { canary } = usePlatformInfo();
  const [channelName, setChannelName] = useState<string | null>(null);
  const [alignIndex, setAlignIndex] = useState(() =>
    Math.max(0, horizontalAlignments.findIndex((alignment) => alignment.direction === alignDirection)),
  );

  useEffect(() => {
    setChannelName(channelTitle(currentChannel));
  }, [location.pathname, currentChannel]);

  if (!BAR_ROUTES.includes(location.pathname)) return null;

  const alignment = horizontalAlignments[alignIndex];

  const stepAlignment = async () => {
    const next = (alignIndex + 1) % horizontalAlignments.length;
    setAlignIndex(next);
    setAlignDirection(horizontalAlignments[next].direction);
    await config.set("horizontal", horizontalAlignments[next].direction);
  };

  // The bar shows only while unpinned, so this always pins. A refused toggle stops here.
  const pinOverlay = async () => {
    await togglePin();
    await config.set("pin", !pin);
    telemetry.track("pin", 1);
    navigate(Route.Channel);
  };

  return (
    <div
      className={joinClasses(
        "cursor-move select-none rounded-t-lg bg-white px-3 py-2 font-bold dark:bg-[#18181b]",
        pin && location.pathname === Route.Channel && "opacity-0",
      )}
    >
      <div className="flex items-center justify-between" {...dragRegion}>
        <div className="flex items-center">
          <img
            src={canary ? "/img/32x32-canary.png" : "/img/32x32.png"}
            alt="logo"
            className="mr-2 h-8 w-8"
            draggable={false}
            {...dragRegion}
          />
          {channelName !== null && channelName !== "" ? (
            <span className="hidden text-base font-bold text-white sm:inline" {...dragRegion}>
              {channelName}
            </span>
          ) : (
            <span className="text-base font-bold text-white" {...dragRegion}>
              Quillvane
            </span>
          )}
        </div>
        <div className="hidden gap-4 sm:flex">
          {!canary && isUpdateAvailable && (
            <button type="button" className="cursor-pointer" aria-label="Update">
              <Download className={joinClasses(ICON, "text-[#22c55e]")} onClick={() => void openSettings(true)} />
            </button>
          )}
          <button type="button" className="cursor-pointer" title={`${alignment.name}-aligned. Click to toggle.`}>
            <alignment.Icon className={ICON} onClick={() => void stepAlignment()} />
          </button>
          <button type="button" className="cursor-pointer" title="Enable pin">
            <Pin className={ICON} onClick={() => void pinOverlay()} />
          </button>
          <button type="button" className="cursor-pointer" title="Settings" onClick={() => void openSettings(false)}>
            <Settings className={ICON} />
          </button>
        </div>
      </div>
    </div>
  );
}
