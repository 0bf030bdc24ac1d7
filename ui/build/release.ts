import { execFileSync } from "node:child_process";

/**
 * The release crash reports name: the 40-hex revision of the checked-out
 * sources, or, outside a git checkout, the product and version ("quillvane@0.6.2").
 */
export function sourceRelease(uiDir: string, productVersion: string, warn: (text: string) => void): string {
  try {
    const revision = execFileSync("git", ["rev-parse", "HEAD"], { cwd: uiDir, encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
    if (/^[0-9a-f]{40}$/.test(revision)) return revision;
  } catch {
    // Not a git checkout, or no git: the fallback below says so.
  }
  const fallback = `quillvane@${productVersion}`;
  warn(`the sources are not a git checkout: crash reports name the release "${fallback}"`);
  return fallback;
}
