import { useEffect } from "react";

function keepBackspaceFromNavigating(event: KeyboardEvent): void {
  // Only the body itself: Backspace in a text field still deletes.
  if (event.key === "Backspace" && event.target === document.body) event.preventDefault();
}

function suppressContextMenu(event: Event): void {
  event.preventDefault();
}

/** No context menu anywhere, and Backspace on the page body never navigates back. */
export function useDisableWebFeatures(): void {
  useEffect(() => {
    document.addEventListener("keydown", keepBackspaceFromNavigating);
    document.addEventListener("contextmenu", suppressContextMenu);
    return () => {
      document.removeEventListener("keydown", keepBackspaceFromNavigating);
      document.removeEventListener("contextmenu", suppressContextMenu);
    };
  }, []);
}
