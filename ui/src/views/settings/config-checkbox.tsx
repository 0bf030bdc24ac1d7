import { useId } from "react";
import { emit } from "@/bridge";
import { Checkbox } from "../../components/ui/checkbox";
import { Config, CONFIG_UPDATE_EVENT, isOn, type QuillvaneConfigKey } from "../../config";
import { useConfigValue } from "../../hooks/useConfigValue";

type BooleanOption = "showOnlyTalkingUsers" | "joinHistoryNotifications";

/**
 * Stores the opposite of the shown value, then sends the whole configuration to
 * every window, so the overlay and this window's views follow at once.
 */
export async function toggleOption(key: BooleanOption & QuillvaneConfigKey, shown: boolean): Promise<void> {
  await Config.set(key, !shown);
  await emit(CONFIG_UPDATE_EVENT, await Config.getConfig());
}

/** A boolean option of the configuration as a checkbox with its label (a click on the label toggles it). */
export function ConfigCheckbox({ option, label }: { option: BooleanOption; label: string }) {
  const id = useId();
  const checked = isOn(useConfigValue(option).value);

  return (
    <div className="flex items-center">
      <Checkbox id={id} checked={checked} onCheckedChange={() => void toggleOption(option, checked)} />
      <label htmlFor={id} className="ml-2 text-sm font-medium peer-disabled:cursor-not-allowed peer-disabled:opacity-70">
        {label}
      </label>
    </div>
  );
}
