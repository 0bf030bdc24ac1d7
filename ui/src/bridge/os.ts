import { shellGlobal } from "./global";

// OS values the shell places in the page before its scripts run; no command involved.

export function eol(): string {
  return shellGlobal().os.eol;
}

export function type(): string {
  return shellGlobal().os.os_type;
}

export function platform(): string {
  return shellGlobal().os.platform;
}

export function family(): string {
  return shellGlobal().os.family;
}

export function version(): string {
  return shellGlobal().os.version;
}

export function arch(): string {
  return shellGlobal().os.arch;
}
