import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/**
 * Joins class names (texts, lists, or maps from class name to condition) and
 * drops every class that a later one overrides, so a caller's classes win over
 * a widget's own.
 */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
