import { useContext, useEffect, useState } from "react";
import { Events } from "@/bridge";
import type { ConfigEvents, ConfigStore } from "../config/config-store";
import { DEFAULT_QUILLVANE_CONFIG, isJsonObject, type JsonValue, type QuillvaneConfigKey } from "../config/record";
import { shellEvents } from "../config/shell-adapters";
import { PageServicesContext } from "../page-services";

/** The option's value: its default at first, then the stored value, then each "config_update" value (undefined when the payload lacks the key). */
export interface ConfigValue {
  value: JsonValue | undefined;
}

/**
 * One option for a view, following the settings window's changes while the view
 * is mounted. The option is read from `config`, by default the page's copy.
 */
export function useConfigValue(
  key: QuillvaneConfigKey,
  config?: Pick<ConfigStore, "get">,
  events: ConfigEvents = shellEvents,
): ConfigValue {
  const pageConfig = useContext(PageServicesContext)?.config;
  const source = config ?? pageConfig;
  if (source === undefined) throw new Error(`the option "${key}" is read outside the page's services provider`);
  const [value, setValue] = useState<JsonValue | undefined>(DEFAULT_QUILLVANE_CONFIG[key]);

  useEffect(() => {
    let mounted = true;
    // Once an update has arrived, the stored value the first read answers is older than it.
    let updated = false;
    void source.get(key).then((stored) => {
      if (mounted && !updated) setValue(stored);
    });
    const listening = events.listen(Events.configUpdate, (payload) => {
      if (!mounted) return;
      updated = true;
      setValue(isJsonObject(payload) ? payload[key] : undefined);
    });
    return () => {
      mounted = false;
      // A failed registration or removal is left to surface as an unhandled rejection.
      void listening.then((unlisten) => unlisten());
    };
  }, [key, source, events]);

  return { value };
}
