import { useEffect, useState } from "react";
import {
  Config,
  CONFIG_UPDATE_EVENT,
  DEFAULT_QUILLVANE_CONFIG,
  isJsonObject,
  shellEvents,
  type ConfigEvents,
  type ConfigStore,
  type JsonValue,
  type QuillvaneConfigKey,
} from "../config";

/** The option's value: its default at first, then the stored value, then each "config_update" value (undefined when the payload lacks the key). */
export interface ConfigValue {
  value: JsonValue | undefined;
}

/** One option for a view, following the settings window's changes while the view is mounted. */
export function useConfigValue(
  key: QuillvaneConfigKey,
  config: Pick<ConfigStore, "get"> = Config,
  events: ConfigEvents = shellEvents,
): ConfigValue {
  const [value, setValue] = useState<JsonValue | undefined>(DEFAULT_QUILLVANE_CONFIG[key]);

  useEffect(() => {
    let mounted = true;
    // Once an update has arrived, the stored value the first read answers is older than it.
    let updated = false;
    void config.get(key).then((stored) => {
      if (mounted && !updated) setValue(stored);
    });
    const listening = events.listen(CONFIG_UPDATE_EVENT, (payload) => {
      if (!mounted) return;
      updated = true;
      setValue(isJsonObject(payload) ? payload[key] : undefined);
    });
    return () => {
      mounted = false;
      // A failed registration or removal is left to surface as an unhandled rejection.
      void listening.then((unlisten) => unlisten());
    };
  }, [key, config, events]);

  return { value };
}
