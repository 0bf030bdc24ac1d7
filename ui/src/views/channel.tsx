import { isOn, type DirectionLR } from "../config/record";
import { User } from "../components/user";
import { useMembers } from "../hooks/use-members";
import { useConfigValue } from "../hooks/useConfigValue";
import { useAppStore } from "../store";
import { listedMembers } from "./listed-members";
import { joinClasses } from "@/utils/cn";

/** The overlay's list of the voice channel's members. It paints no background of its own. */
export function ChannelView({ alignDirection }: { alignDirection: DirectionLR }) {
  const me = useAppStore((state) => state.me);
  const showOnlyTalkingUsers = useConfigValue("showOnlyTalkingUsers").value;
  const showOwnUser = useConfigValue("showOwnUser").value;
  // Speaking changes the list itself only when it lists speaking members alone.
  const users = useMembers(isOn(showOnlyTalkingUsers));

  const members = listedMembers(users.values(), {
    ownId: me?.id ?? null,
    showOnlyTalkingUsers: isOn(showOnlyTalkingUsers),
    showOwnUser: isOn(showOwnUser),
  });

  return (
    <div className={joinClasses("py-2", alignDirection === "center" && "flex flex-wrap justify-center")}>
      {members.map((member) => (
        <User key={member.id} item={member} alignDirection={alignDirection} />
      ))}
    </div>
  );
}
