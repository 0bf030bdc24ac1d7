import { openDevtools, shell } from "@/bridge";
import { Button } from "../../components/ui/button";
import { usePlatformInfo } from "../../hooks/use-platform-info";

/** Opens the settings window's developer tools, or the configuration folder in the file manager. */
export function Developer() {
  const { configDir } = usePlatformInfo();

  return (
    <div className="flex gap-4">
      <Button variant="outline" size="sm" onClick={() => void openDevtools()}>
        Open Devtools
      </Button>
      <Button
        variant="outline"
        size="sm"
        onClick={() => {
          // Until the folder's path has arrived there is nothing to open.
          if (configDir !== "") void shell.open(configDir);
        }}
      >
        Open Config Dir
      </Button>
    </div>
  );
}
