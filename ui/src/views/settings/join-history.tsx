import { PhoneIncoming, PhoneOff, Trash2 } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { Events, listen } from "@/bridge";
import { Button } from "../../components/ui/button";
import { Tooltip, TooltipContent, TooltipTrigger } from "../../components/ui/tooltip";
import { useToast } from "../../components/ui/use-toast";
import { isOn } from "../../config/record";
import { useConfigValue } from "../../hooks/useConfigValue";
import { userLogRecords } from "../../rpc/user-log";
import type { JoinHistoryLogUser } from "../../store";
import { ConfigCheckbox } from "./config-checkbox";
import {
  appendRecords,
  copiedText,
  copyText,
  MAX_LOG_LENGTH,
  NOTIFICATION_TITLE,
} from "./join-history-log";
import { JoinNotifier, type JoinNotification } from "./join-notifier";

/** Shows a desktop notification; one the web view refuses (no permission, no support) is dropped. */
function showNotification({ body, tag }: JoinNotification): void {
  if (typeof Notification === "undefined") return;
  try {
    new Notification(NOTIFICATION_TITLE, tag === undefined ? { body } : { body, tag });
  } catch (error) {
    console.warn(`the join history's notification was not shown: ${String(error)}`);
  }
}

/** A row renders again only when its record or the copy action changes, not whenever another record arrives. */
const JoinHistoryRow = memo(function JoinHistoryRow({
  record,
  onCopy,
}: {
  record: JoinHistoryLogUser;
  onCopy: (record: JoinHistoryLogUser) => void;
}) {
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
});

type Arrival = { seq: number; record: JoinHistoryLogUser };

/**
 * How long records that arrive gather before the list takes them in one step:
 * shortly while the window is shown, longer while it is hidden (as it mostly
 * is), where nobody sees the list and its redraws would only slow the overlay,
 * which runs in the same web process.
 */
const LIST_UPDATE_MS = 100;
const HIDDEN_LIST_UPDATE_MS = 1000;

/**
 * Every join and leave in the user's voice channel as the overlay reports them,
 * newest first, collected for the whole life of the settings page.
 */
export function JoinHistory() {
  // Oldest first; each record keeps the number it arrived with (see the rows' keys).
  const [log, setLog] = useState<Arrival[]>([]);
  const arrivals = useRef(0);
  // Records not yet in the list: a flood of thousands a second redraws the list a few times a second, not per record.
  const arriving = useRef<Arrival[]>([]);
  const notificationsOn = isOn(useConfigValue("joinHistoryNotifications").value);
  // The event handler reads the switch as it is when each record arrives.
  const notifications = useRef(notificationsOn);
  notifications.current = notificationsOn;
  const registered = useRef(false);
  const notifier = useRef<JoinNotifier | null>(null);
  const { toast } = useToast();

  useEffect(() => {
    // One listener per pane for the page's life, however often this step runs.
    if (registered.current) return;
    registered.current = true;
    if (typeof Notification !== "undefined") void Notification.requestPermission();
    notifier.current = new JoinNotifier(showNotification);
    // The overlay reports joins and leaves with this event, one or several records at a time.
    void listen(Events.userLogUpdate, ({ payload }) => {
      const records = userLogRecords(payload);
      if (notifications.current) records.forEach((record) => notifier.current?.notify(record));
      const pending = arriving.current;
      if (pending.length === 0) window.setTimeout(takeArrivals, document.hidden ? HIDDEN_LIST_UPDATE_MS : LIST_UPDATE_MS);
      for (const record of records) pending.push({ seq: arrivals.current++, record });
      // Only the newest records can reach the list.
      if (pending.length > 2 * MAX_LOG_LENGTH) arriving.current = pending.slice(-MAX_LOG_LENGTH);
    });
  }, []);

  const takeArrivals = () => {
    const taken = arriving.current;
    arriving.current = [];
    setLog((list) => appendRecords(list, taken));
  };

  const clear = () => {
    arriving.current = [];
    setLog([]);
  };

  const copy = useCallback((record: JoinHistoryLogUser) => {
    navigator.clipboard
      .writeText(copyText(record))
      .catch((error: unknown) => console.warn(`the join history's line was not copied: ${String(error)}`));
    toast({
      title: "User Info Copied",
      variant: "success",
      description: copiedText(record),
      duration: 3000,
    });
  }, [toast]);

  return (
    <div>
      <p className="mb-2 text-sm text-[#9ca3af]">
        Display join/leave events in the voice chat useful for moderation purposes
      </p>
      <div className="mb-2 flex items-center gap-4">
        <ConfigCheckbox option="joinHistoryNotifications" label="Enable join/leave notifications" />
        <div className="flex-1" />
        <Button variant="ghost" size="sm" className="hover:bg-[#ef4444]" onClick={clear}>
          Clear list
          <Trash2 className="ml-2 h-[18px] w-[18px]" />
        </Button>
      </div>
      <ul className="nice-scroll h-40 list-none overflow-y-auto pb-4">
        {/* The list holds consecutive arrival numbers, so a number's remainder is unique in it. A row keeps its
            identity as records come and the oldest goes (the new one takes the oldest's row), and a flood that
            replaces the whole list refills the rows in place instead of building 420 new ones. */}
        {[...log].reverse().map(({ seq, record }) => (
          <JoinHistoryRow key={seq % MAX_LOG_LENGTH} record={record} onCopy={copy} />
        ))}
      </ul>
    </div>
  );
}
