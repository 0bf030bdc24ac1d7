import { PhoneIncoming, PhoneOff, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { listen } from "@/bridge";
import { Button } from "../../components/ui/button";
import { Tooltip, TooltipContent, TooltipTrigger } from "../../components/ui/tooltip";
import { useToast } from "../../components/ui/use-toast";
import { isOn } from "../../config";
import { useConfigValue } from "../../hooks/useConfigValue";
import type { JoinHistoryLogUser } from "../../store";
import { ConfigCheckbox } from "./config-checkbox";
import { appendRecord, copiedText, copyText, NOTIFICATION_TITLE, notificationBody, USER_LOG_UPDATE_EVENT } from "./join-history-log";

/** Shows a desktop notification; one the web view refuses (no permission, no support) is dropped. */
function notify(record: JoinHistoryLogUser): void {
  if (typeof Notification === "undefined") return;
  try {
    new Notification(NOTIFICATION_TITLE, { body: notificationBody(record) });
  } catch (error) {
    console.warn(`the join history's notification was not shown: ${String(error)}`);
  }
}

function JoinHistoryRow({ record, onCopy }: { record: JoinHistoryLogUser; onCopy: (record: JoinHistoryLogUser) => void }) {
  const joined = record.event === "join";
  return (
    <Tooltip delayDuration={100} disableHoverableContent>
      <TooltipTrigger asChild>
        <li className="flex cursor-pointer items-center text-lg leading-7 text-white">
          {joined ? (
            <PhoneIncoming aria-label="joined" className="mr-2 h-[18px] w-[18px] shrink-0 text-[#22c55e]" />
          ) : (
            <PhoneOff aria-label="left" className="mr-2 h-[18px] w-[18px] shrink-0 text-[#ef4444]" />
          )}{" "}
          <span onClick={() => onCopy(record)}>{record.username}</span>
        </li>
      </TooltipTrigger>
      <TooltipContent align="start">
        {/* A name with directional formatting does not turn the event after it around. */}
        <bdi>{record.username}</bdi> ({record.event})
      </TooltipContent>
    </Tooltip>
  );
}

/**
 * Every join and leave in the user's voice channel as the overlay reports them,
 * newest first, collected for the whole life of the settings page.
 */
export function JoinHistory() {
  // Oldest first; each record keeps the number it arrived with, so rows keep their identity when the oldest goes.
  const [log, setLog] = useState<Array<{ seq: number; record: JoinHistoryLogUser }>>([]);
  const arrivals = useRef(0);
  const notificationsOn = isOn(useConfigValue("joinHistoryNotifications").value);
  // The event handler reads the switch as it is when each record arrives.
  const notifications = useRef(notificationsOn);
  notifications.current = notificationsOn;
  const registered = useRef(false);
  const { toast } = useToast();

  useEffect(() => {
    // One listener per pane for the page's life, however often this step runs.
    if (registered.current) return;
    registered.current = true;
    if (typeof Notification !== "undefined") void Notification.requestPermission();
    void listen<JoinHistoryLogUser>(USER_LOG_UPDATE_EVENT, ({ payload }) => {
      if (notifications.current) notify(payload);
      const seq = arrivals.current++;
      setLog((list) => appendRecord(list, { seq, record: payload }));
    });
  }, []);

  const copy = (record: JoinHistoryLogUser) => {
    navigator.clipboard
      .writeText(copyText(record))
      .catch((error: unknown) => console.warn(`the join history's line was not copied: ${String(error)}`));
    toast({
      title: "User Info Copied",
      variant: "success",
      description: copiedText(record),
      duration: 3000,
    });
  };

  return (
    <div>
      <p className="mb-2 text-sm text-[#9ca3af]">
        Display join/leave events in the voice chat useful for moderation purposes
      </p>
      <div className="mb-2 flex items-center gap-4">
        <ConfigCheckbox option="joinHistoryNotifications" label="Enable join/leave notifications" />
        <div className="flex-1" />
        <Button variant="ghost" size="sm" className="hover:bg-[#ef4444]" onClick={() => setLog([])}>
          Clear list
          <Trash2 className="ml-2 h-[18px] w-[18px]" />
        </Button>
      </div>
      <ul className="nice-scroll h-40 list-none overflow-y-auto pb-4">
        {[...log].reverse().map(({ seq, record }) => (
          <JoinHistoryRow key={seq} record={record} onCopy={copy} />
        ))}
      </ul>
    </div>
  );
}
