import type { SVGProps } from "react";
import { cn } from "@/utils/cn";

type IconProps = Omit<SVGProps<SVGSVGElement>, "children">;

// Filled 24-unit brand glyphs for the settings footer, drawn at 24 x 24 px in
// the current text colour.

function Glyph({ className, d, ...props }: IconProps & { d: string }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 24 24"
      aria-hidden="true"
      className={cn("h-6 w-6 fill-current", className)}
      {...props}
    >
      <path fillRule="evenodd" d={d} />
    </svg>
  );
}

/** The social network's letter mark: two crossing strokes. */
export function SocialGlyph(props: IconProps) {
  return <Glyph {...props} d="M3 3h5.2l4.1 5.6L17.2 3H20l-6.4 7.4L21 21h-5.2l-4.5-6.1L5.9 21H3l7-8.1L3 3zm3.1 1.6 10.5 14.8h1.3L7.4 4.6H6.1z" />;
}

/** The streaming service's speech bubble with two bars. */
export function StreamingGlyph(props: IconProps) {
  return <Glyph {...props} d="M5 2 3 6v14h5v3h3l3-3h4l4-4V2H5zm15 13-3 3h-5l-3 3v-3H5V4h15v11zM15 7h2v5h-2V7zm-5 0h2v5h-2V7z" />;
}

/** The chat service's rounded controller face with two eyes. */
export function CommunityGlyph(props: IconProps) {
  return (
    <Glyph
      {...props}
      d="M19.3 5.3A16.6 16.6 0 0 0 15.2 4l-.5 1.1a15.4 15.4 0 0 0-5.4 0L8.8 4a16.6 16.6 0 0 0-4.1 1.3C2.1 9.2 1.4 13 1.8 16.7A16.7 16.7 0 0 0 6.8 19.2l1.1-1.7a10.8 10.8 0 0 1-1.7-.8l.4-.3a11.9 11.9 0 0 0 10.8 0l.4.3a10.8 10.8 0 0 1-1.7.8l1.1 1.7a16.7 16.7 0 0 0 5-2.5c.5-4.3-.8-8-2.9-11.4zM8.7 14.4c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2zm6.6 0c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2z"
    />
  );
}
