import { clsx, type ClassValue } from "clsx";
import { createTailwindMerge } from "tailwind-merge";
import { CLASS_MERGE_CONFIG } from "./class-groups";

const mergeClasses = createTailwindMerge(() => CLASS_MERGE_CONFIG);

/**
 * Joins class names (texts, lists, or maps from class name to condition) and
 * drops every class that a later one overrides, so a caller's classes win over
 * a widget's own.
 */
export function cn(...inputs: ClassValue[]): string {
  return mergeClasses(clsx(inputs));
}

// The class merge builds its table on its first call. The overlay's first frame
// and its member rows have no classes to resolve, so they join theirs without it
// and never wait for that.

/** Joins a component's own class names, as `cn` does, for classes none of which overrides another. */
export function joinClasses(...inputs: ClassValue[]): string {
  return clsx(inputs);
}

/**
 * A widget's own classes with a caller's, the caller's winning where the two
 * conflict. A widget's own classes never conflict among themselves, so without
 * a caller's they stand as they are.
 */
export function withCallerClasses(own: string, caller: string | undefined): string {
  return caller === undefined || caller === "" ? own : cn(own, caller);
}
