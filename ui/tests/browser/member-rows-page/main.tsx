// A bare page for the browser tests of the member list: the real channel view
// and style sheet over the fake shell bridge, with members and alignment given
// by the test through `window.showMembers`.
import "@/bridge";
import "@/index.css";
import { createRoot } from "react-dom/client";
import { ConfigStore } from "@/config/config-store";
import type { DirectionLR } from "@/config/record";
import { shellConfigFolder, shellEvents } from "@/config/shell-adapters";
import { pageUsageTelemetry } from "@/metrics";
import { PageServicesContext, type PageServices } from "@/page-services";
import { shellSessionEnvironment } from "@/rpc/shell-session-environment";
import { useAppStore, type QuillvaneUser } from "@/store";
import { ChannelView } from "@/views/channel";

const root = createRoot(document.getElementById("root")!);
const config = new ConfigStore(shellConfigFolder, shellEvents);
const telemetry = pageUsageTelemetry(() => config.get("telemetry"));
const services: PageServices = { config, telemetry, session: shellSessionEnvironment(() => useAppStore.getState(), telemetry) };

function showMembers(alignDirection: DirectionLR, members: QuillvaneUser[]): void {
  useAppStore.setState({ users: new Map(members.map((member) => [member.id, member])) });
  root.render(
    <PageServicesContext.Provider value={services}>
      <ChannelView alignDirection={alignDirection} />
    </PageServicesContext.Provider>,
  );
}

(window as unknown as { showMembers: typeof showMembers }).showMembers = showMembers;
