// Build-time settings and fixed addresses of the Discord connection.

/** The maker's Discord application id (a decimal text); empty when the build names none. */
export const APP_ID: string = import.meta.env.VITE_DISCORD_CLIENT_ID ?? "";

/** The maker's API origin, where the authorisation code is exchanged for a token. */
export const API_URL: string = import.meta.env.VITE_API_URL ?? "";

/** The Discord client's local RPC service. */
export const WEBSOCKET_URL = "ws://127.0.0.1:6463";

/**
 * The largest message and frame taken from the Discord connection. A real RPC
 * message, a full channel's voice states included, stays far below it; a
 * larger one fails the connection instead of filling the shell's memory.
 */
export const MAX_RPC_MESSAGE_SIZE = 1024 * 1024;

/** The telemetry service's API origin; empty when the build names none, and then nothing is sent. */
export const TELEMETRY_URL: string = import.meta.env.VITE_TELEMETRY_URL ?? "";

/** The telemetry ingest token: sent only in the upload's Authorization header, never logged. Empty: nothing is sent. */
export const TELEMETRY_TOKEN: string = import.meta.env.VITE_TELEMETRY_TOKEN ?? "";

/** The crash-report service's project address; empty when the build names none, and then nothing starts. */
export const CRASH_DSN: string = import.meta.env.VITE_CRASH_DSN ?? "";

/** The release the crash reports name: the revision of the sources this page was built from. */
export const CRASH_RELEASE: string = import.meta.env.VITE_CRASH_RELEASE ?? "";

/** The maker's web site; the canary build's notice links to its "/canary#about". */
export const WEBSITE_URL = "https://quillvane.dev";

/** The maker's code repository: bug reports, release pages and commits. */
export const REPOSITORY_URL = "https://github.com/quillvane/quillvane";

/** The maker's account on a social network, live-streaming channel and community server invitation. */
export const SOCIAL_URL = "https://x.com/quillvane";
export const STREAMING_URL = "https://www.twitch.tv/quillvane";
export const COMMUNITY_INVITE_URL = "https://discord.gg/quillvane";

/** Discord's avatar image host. */
export const AVATAR_HOST = "https://cdn.discordapp.com";
