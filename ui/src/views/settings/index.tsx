import { useState } from "react";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../../components/ui/tabs";
import { Updater } from "../../components/updater";
import { WEBSITE_URL } from "../../constants";
import { usePlatformInfo } from "../../hooks/use-platform-info";
import type { Update } from "../../hooks/use-update";
import { cn } from "../../utils/cn";
import { Account } from "./account";
import { SettingsFooter } from "./footer";
import { JoinHistory } from "./join-history";

type SettingsTab = "account" | "join-history";

function CanaryBar() {
  return (
    <div className="flex h-8 items-center justify-center bg-[#facc15] font-semibold text-black">
      <a href={`${WEBSITE_URL}/canary#about`} target="_blank" rel="noreferrer">
        The canary build may be unstable (click to learn more)
      </a>
    </div>
  );
}

/**
 * The settings window: the General and Join History tabs, the canary notice
 * or the update offer, the selected pane and the footer. The join history stays mounted under any
 * tab, so it collects events for the page's whole life.
 */
export function SettingsView({ update }: { update: Update | null }) {
  const [currentTab, setCurrentTab] = useState<SettingsTab>("account");
  const { canary } = usePlatformInfo();

  return (
    <div className="h-full w-full bg-[#18181b]">
      <Tabs value={currentTab} onValueChange={(value) => setCurrentTab(value as SettingsTab)}>
        <TabsList className="grid w-full grid-cols-2">
          <TabsTrigger value="account">General</TabsTrigger>
          <TabsTrigger value="join-history">Join History</TabsTrigger>
        </TabsList>
        {/* A canary build never offers updates. */}
        {canary ? <CanaryBar /> : update?.available && <Updater update={update} />}
        <div className="px-4 pb-4">
          <TabsContent value="account" tabIndex={-1}>
            <Account />
          </TabsContent>
          <TabsContent
            value="join-history"
            forceMount
            tabIndex={-1}
            className={cn(currentTab !== "join-history" && "hidden")}
          >
            <JoinHistory />
          </TabsContent>
        </div>
      </Tabs>
      <SettingsFooter />
    </div>
  );
}
