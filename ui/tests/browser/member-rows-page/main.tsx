// A bare page for the browser tests of the member list: the real channel view
// and style sheet over the fake shell bridge, with members and alignment given
// by the test through `window.showMembers`.
import "@/bridge";
import "@/index.css";
import { createRoot } from "react-dom/client";
import type { DirectionLR } from "@/config";
import { useAppStore, type QuillvaneUser } from "@/store";
import { ChannelView } from "@/views/channel";

const root = createRoot(document.getElementById("root")!);

function showMembers(alignDirection: DirectionLR, members: QuillvaneUser[]): void {
  useAppStore.setState({ users: new Map(members.map((member) => [member.id, member])) });
  root.render(<ChannelView alignDirection={alignDirection} />);
}

(window as unknown as { showMembers: typeof showMembers }).showMembers = showMembers;
