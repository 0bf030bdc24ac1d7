import { useEffect, useState } from "react";
import { Channel, updater, type DownloadEvent, type UpdateMetadata } from "@/bridge";

/** A newer version the update service offers, kept by the shell under `rid`. */
export class Update {
  readonly rid: number;
  readonly available: boolean;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;

  constructor(metadata: UpdateMetadata & { rid: number }) {
    this.rid = metadata.rid;
    this.available = metadata.available;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
  }

  /** Downloads and installs it; the application ends during a successful call. */
  async downloadAndInstall(onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
    await updater.downloadAndInstall(this.rid, new Channel<DownloadEvent>(onEvent));
  }
}

let pageCheck: Promise<Update | null> | undefined;

/**
 * The page's one update check, started by the first caller and shared by every
 * later one: a failure goes to the console and counts as no update, and
 * nothing is retried until the page loads again.
 */
export function checkForUpdateOnce(): Promise<Update | null> {
  pageCheck ??= updater.check().then(
    (metadata) => (metadata.available && metadata.rid !== null ? new Update({ ...metadata, rid: metadata.rid }) : null),
    (error: unknown) => {
      console.error(error);
      return null;
    },
  );
  return pageCheck;
}

/** The update found by the page's check, or null until it answers, when there is none, or when it failed. */
export function useUpdate(): Update | null {
  const [update, setUpdate] = useState<Update | null>(null);
  useEffect(() => {
    let mounted = true;
    void checkForUpdateOnce().then((found) => {
      if (mounted) setUpdate(found);
    });
    return () => {
      mounted = false;
    };
  }, []);
  return update;
}
