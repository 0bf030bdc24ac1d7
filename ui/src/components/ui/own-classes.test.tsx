import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { cn } from "@/utils/cn";
import { buttonVariants } from "./button";
import { ToastProvider, ToastViewport } from "./toast";

// Widgets drawn without a caller's classes keep their own as they are, unmerged
// (withCallerClasses); that gives what `cn` would only while none of them
// overrides another.

const VARIANTS = ["default", "destructive", "outline", "secondary", "ghost", "link"] as const;
const SIZES = ["default", "sm", "lg", "icon"] as const;

function classesOf(markup: string): string[] {
  return [...markup.matchAll(/class="([^"]*)"/g)].map((match) => match[1]!);
}

describe("a widget's own classes need no merge", () => {
  const buttons = VARIANTS.flatMap((variant) => SIZES.map((size) => [variant, size] as const));
  it.each(buttons)("button %s, size %s", (variant, size) => {
    const own = buttonVariants({ variant, size });
    expect(cn(own)).toBe(own);
  });

  it("toast viewport", () => {
    const markup = renderToStaticMarkup(
      <ToastProvider>
        <ToastViewport />
      </ToastProvider>,
    );
    const classes = classesOf(markup);
    expect(classes.length).toBeGreaterThan(0);
    for (const own of classes) expect(cn(own)).toBe(own);
  });
});
