/** SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits, by the web view's own digest. */
export async function hash(data: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(data));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}
