import type { ComponentType, SVGProps } from "react";
import { CommunityGlyph, SocialGlyph, StreamingGlyph } from "../../components/brand-icons";
import { COMMUNITY_INVITE_URL, REPOSITORY_URL, SOCIAL_URL, STREAMING_URL } from "../../constants";

const SERVICES: Array<{ url: string; label: string; Glyph: ComponentType<SVGProps<SVGSVGElement>> }> = [
  { url: SOCIAL_URL, label: "Social network", Glyph: SocialGlyph },
  { url: STREAMING_URL, label: "Live stream", Glyph: StreamingGlyph },
  { url: COMMUNITY_INVITE_URL, label: "Community server", Glyph: CommunityGlyph },
];

/** Fixed to the window's bottom edge: where to report bugs, and the maker's channels. Every link opens in the browser. */
export function SettingsFooter() {
  return (
    <footer className="fixed bottom-0 left-0 flex h-10 w-full items-center bg-[#27272a] pl-4 text-[#9ca3af]">
      <p>
        Found a bug? Please report them on the{" "}
        <a href={REPOSITORY_URL} target="_blank" rel="noreferrer" className="text-[#60a5fa]">
          github repo
        </a>
      </p>
      <div className="ml-auto flex gap-3 pr-4">
        {SERVICES.map(({ url, label, Glyph }) => (
          <a key={url} href={url} target="_blank" rel="noreferrer" aria-label={label} className="text-[#9ca3af] hover:text-[#d1d5db]">
            <Glyph />
          </a>
        ))}
      </div>
    </footer>
  );
}
