import type { SVGProps } from "react";
import { joinClasses } from "@/utils/cn";

type IconProps = Omit<SVGProps<SVGSVGElement>, "children">;

// Filled 24-unit glyphs drawn at 20 x 20 px with 4 px of space on their left;
// the caller's class sets the fill colour (the text colour without one). The
// member rows draw them, so the classes are joined, not merged (see cn.ts).
const OWN_CLASSES = "ml-1 h-5 w-5 shrink-0";
const iconClasses = (className: string | undefined) => joinClasses(OWN_CLASSES, className ?? "fill-current");

/** A microphone on its stand, crossed from top left to bottom right. */
export function MicOff({ className, ...props }: IconProps) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 24 24"
      aria-hidden="true"
      data-icon="mic-off"
      className={iconClasses(className)}
      {...props}
    >
      <path d="M19 11h-1.7c0 .74-.16 1.43-.43 2.05l1.23 1.23c.56-.98.9-2.09.9-3.28zm-4.02.17c0-.06.02-.11.02-.17V5c0-1.66-1.34-3-3-3S9 3.34 9 5v.18l5.98 5.99zM4.27 3 3 4.27l6.01 6.01V11c0 1.66 1.33 3 2.99 3 .22 0 .44-.03.65-.08l1.66 1.66c-.71.33-1.5.52-2.31.52-2.76 0-5.3-2.1-5.3-5.1H5c0 3.41 2.72 6.23 6 6.72V21h2v-3.28c.91-.13 1.77-.45 2.54-.9L19.73 21 21 19.73 4.27 3z" />
    </svg>
  );
}

/** A headset, band and two ear cups, crossed from top left to bottom right. */
export function HeadphonesOff({ className, ...props }: IconProps) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 24 24"
      aria-hidden="true"
      data-icon="headphones-off"
      className={iconClasses(className)}
      {...props}
    >
      <path d="M12 4c3.87 0 7 3.13 7 7v2h-2.92L21 17.92V11c0-4.97-4.03-9-9-9-1.95 0-3.76.62-5.23 1.68l1.44 1.44C9.3 4.41 10.6 4 12 4zM2.27 1.72 1 3l3.33 3.32C3.49 7.68 3 9.29 3 11v7c0 1.66 1.34 3 3 3h3v-8H5v-2c0-1.17.29-2.26.79-3.22L15 17v4h3c.3 0 .59-.06.86-.14L21 23l1.27-1.27L2.27 1.72z" />
    </svg>
  );
}
