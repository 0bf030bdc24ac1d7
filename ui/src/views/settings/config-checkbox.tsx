import { useId } from "react";
import { Events, emit } from "@/bridge";
import { Checkbox } from "../../components/ui/checkbox";
import type { ConfigStore } from "../../config/config-store";
import { isOn, type QuillvaneConfigKey } from "../../config/record";
import { useConfigValue } from "../../hooks/useConfigValue";
import { usePageServices } from "../../page-services";

type BooleanOption = "showOnlyTalkingUsers" | "joinHistoryNotifications";

/**
 * Stores the opposite of the shown value, then sends the whole configuration to
 * every window, so the overlay and this window's views follow at once.
 */
async function toggleOption(config: ConfigStore, key: BooleanOption & QuillvaneConfigKey, shown: boolean): Promise<void> {
  await config.set(key, !shown);
  await emit(Events.configUpdate, await config.getConfig());
}

/** A boolean option of the configuration as a checkbox with its label (a click on the label toggles it). */
export function ConfigCheckbox({ option, label }: { option: BooleanOption; label: string }) {
  const id = useId();
  const { config } = usePageServices();
  const checked = isOn(useConfigValue(option).value);

  return (
    <div className="flex items-center">
      <Checkbox id={id} checked={checked} onCheckedChange={() => void toggleOption(config, option, checked)} />
      <label htmlFor={id} className="ml-2 text-sm font-medium peer-disabled:cursor-not-allowed peer-disabled:opacity-70">
        {label}
      </label>
    </div>
  );
}
