/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_DISCORD_CLIENT_ID?: string;
  readonly VITE_API_URL?: string;
  readonly VITE_TELEMETRY_TOKEN?: string;
  readonly VITE_TELEMETRY_URL?: string;
  readonly VITE_CRASH_DSN?: string;
  readonly VITE_CRASH_RELEASE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
