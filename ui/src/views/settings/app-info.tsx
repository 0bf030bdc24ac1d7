import { REPOSITORY_URL } from "../../constants";
import { canaryVersionToCommit, usePlatformInfo, type PlatformInfo } from "../../hooks/use-platform-info";
import { ConfigCheckbox } from "./config-checkbox";

/** The release page of a normal build; the commit page of a canary build (the repository when its version names none). */
export function versionPageUrl({ appVersion, canary }: Pick<PlatformInfo, "appVersion" | "canary">): string {
  if (!canary) return `${REPOSITORY_URL}/releases/tag/v${appVersion}`;
  const commit = canaryVersionToCommit(appVersion);
  return commit === undefined ? REPOSITORY_URL : `${REPOSITORY_URL}/commit/${commit}`;
}

/** The "only speaking users" option and the line naming the system, the runtime and the application's version. */
export function AppInfo() {
  const info = usePlatformInfo();

  return (
    <div>
      <ConfigCheckbox option="showOnlyTalkingUsers" label="Only show users who are speaking" />
      <div className="flex items-center gap-2 pb-4 pt-2 text-sm text-[#a1a1aa]">
        <span>
          <b>OS</b> {info.os} {info.kernalVersion} {info.arch}
        </span>
        <span className="text-xs">/</span>
        <span>
          <b>Runtime</b> {info.shellVersion}
        </span>
        <span className="text-sm">/</span>
        <span>
          <b>App</b>{" "}
          <a href={versionPageUrl(info)} target="_blank" rel="noreferrer" className="underline-offset-4 hover:underline">
            {info.appVersion}
          </a>
        </span>
      </div>
    </div>
  );
}
