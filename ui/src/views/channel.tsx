import { isOn, type DirectionLR } from "../config";
import { User } from "../components/user";
import { useConfigValue } from "../hooks/useConfigValue";
import { useAppStore } from "../store";
import { listedMembers } from "./listed-members";
import { cn } from "@/utils/cn";

/** The overlay's list of the voice channel's members. It paints no background of its own. */
export function ChannelView({ alignDirection }: { alignDirection: DirectionLR }) {
  const users = useAppStore((state) => state.users);
  const me = useAppStore((state) => state.me);
  const showOnlyTalkingUsers = useConfigValue("showOnlyTalkingUsers").value;
  const showOwnUser = useConfigValue("showOwnUser").value;

  const members = listedMembers(users.values(), {
    ownId: me?.id ?? null,
    showOnlyTalkingUsers: isOn(showOnlyTalkingUsers),
    showOwnUser: isOn(showOwnUser),
  });

  return (
    <div className={cn("py-2", alignDirection === "center" && "flex flex-wrap justify-center")}>
      {members.map((member) => (
        <User key={member.id} item={member} alignDirection={alignDirection} />
      ))}
    </div>
  );
}
