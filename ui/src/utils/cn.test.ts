import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { twMerge } from "tailwind-merge";
import { describe, expect, it } from "vitest";
import { cn, withCallerClasses } from "./cn";

/**
 * Every word of every quoted text in the interface's sources (but the class
 * table's own) that the full class table knows as a Tailwind class.
 */
function classesInSources(): string[] {
  const sourceDir = fileURLToPath(new URL("..", import.meta.url));
  const files = readdirSync(sourceDir, { recursive: true, encoding: "utf8" }).filter(
    (file) => /\.tsx?$/.test(file) && !/\.test(-support)?\.tsx?$/.test(file) && !file.endsWith("class-groups.ts"),
  );
  const words = new Set<string>();
  for (const file of files) {
    for (const [, double, backtick] of readFileSync(join(sourceDir, file), "utf8").matchAll(/"([^"\n]*)"|`([^`\n]*)`/g)) {
      for (const word of (double ?? backtick ?? "").split(/\s+/)) if (word !== "") words.add(word);
    }
  }
  return [...words].filter((word) => twMerge(word, word) === word).sort();
}

describe("cn", () => {
  it("joins texts, lists and condition maps, skipping empty entries", () => {
    expect(cn("a", ["b", null, undefined, false, ""], { c: true, d: false }, null, "")).toBe("a b c");
  });

  it.each([
    ["the later of two classes for one property stays", ["p-2", "p-4"], "p-4"],
    ["conditions keep apart", ["bg-primary", "hover:bg-primary/90", "hover:bg-red-500"], "bg-primary hover:bg-red-500"],
    ["breakpoints keep apart", ["text-center", "xs:text-left", "sm:text-right"], "text-center xs:text-left sm:text-right"],
    ["a later shorthand removes earlier sides", ["px-4 py-2", "p-0"], "p-0"],
    ["a later side keeps an earlier shorthand", ["p-6", "pt-0"], "p-6 pt-0"],
    ["all corners removes a single corner", ["rounded-tl-lg", "rounded-none"], "rounded-none"],
    ["an all-sides position removes single sides", ["left-4 top-4", "inset-0"], "inset-0"],
    ["a later font size removes an earlier line height", ["leading-8", "text-sm"], "text-sm"],
    ["a later line height keeps an earlier font size", ["text-lg", "leading-none"], "text-lg leading-none"],
    ["a text colour does not remove a font size", ["text-sm", "text-muted-foreground"], "text-sm text-muted-foreground"],
    ["a width given by the caller replaces the widget's", ["w-full max-w-lg", "w-[80%]"], "max-w-lg w-[80%]"],
  ])("%s", (_, inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
  });
});

describe("the class table", () => {
  it("merges every pair of classes the sources use as the full table does", () => {
    const classes = classesInSources();
    expect(classes.length).toBeGreaterThan(100);
    const differences: string[] = [];
    for (const first of classes) {
      for (const second of classes) {
        const expected = twMerge(first, second);
        const merged = cn(first, second);
        if (merged !== expected) differences.push(`"${first} ${second}": "${merged}", not "${expected}"`);
      }
    }
    expect(differences).toEqual([]);
  });
});

describe("withCallerClasses", () => {
  it("lets the caller's classes win where they conflict with the widget's", () => {
    expect(withCallerClasses("h-10 px-4 text-sm", "h-8 font-bold")).toBe("px-4 text-sm h-8 font-bold");
  });
});
