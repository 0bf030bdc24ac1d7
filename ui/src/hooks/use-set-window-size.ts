import { useCallback, useEffect, useRef } from "react";
import { appWindow } from "@/bridge";

export interface WindowSize {
  /** Logical pixels. */
  width: number;
  height: number;
}

/**
 * Holds the page's window at a fixed logical size while the calling view is
 * mounted and gives the window its earlier size back when the view goes away.
 * Returns `restore`, which gives the earlier size back at once and resolves when
 * the shell has applied it: a view that ends the process calls it first, so the
 * window state saved on exit is the user's size and not this temporary one.
 */
export function useSetWindowSize({ width, height }: WindowSize): () => Promise<void> {
  // The outer size (physical pixels) before the resize; none until the query answers.
  const earlierSize = useRef<appWindow.PhysicalSize | null>(null);

  useEffect(() => {
    let mounted = true;
    // A refused query or resize is left to surface as an unhandled rejection.
    void appWindow.outerSize().then(async (size) => {
      // Left before the size was known: nothing to restore, so keep the user's size.
      if (!mounted) return;
      earlierSize.current = size;
      await appWindow.setTemporarySize(new appWindow.LogicalSize(width, height));
    });

    // A reload while the view is shown unmounts nothing; give the size back on the way out.
    const restoreOnPageHide = () => {
      if (earlierSize.current !== null) void appWindow.setSize(earlierSize.current);
    };
    window.addEventListener("pagehide", restoreOnPageHide);

    return () => {
      mounted = false;
      window.removeEventListener("pagehide", restoreOnPageHide);
      const size = earlierSize.current;
      earlierSize.current = null;
      if (size !== null) void appWindow.setSize(size);
    };
  }, [width, height]);

  return useCallback(async () => {
    const size = earlierSize.current;
    if (size !== null) await appWindow.setSize(size);
  }, []);
}
