// Minimal stand-in for the usage-telemetry module, in place until the telemetry
// client lands: `track` and `trackEvent` queue nothing, `hash` is the real digest.

export function track(name: string, status: number): void {
  void name;
  void status;
}

export function trackEvent(name: string, payload: unknown): void {
  void name;
  void payload;
}

/** SHA-256 of the UTF-8 text as 64 lower-case hexadecimal digits. */
export async function hash(data: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(data));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}
