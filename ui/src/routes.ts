/** The overlay's routes and the settings window's. */
export const Route = {
  Authorise: "/",
  Channel: "/channel",
  Settings: "/settings",
  Error: "/error",
} as const;

export type NavigateFn = (route: string) => void;

/** The route a location hash names: the part after "#", with "/" put in front when it lacks one. */
export function routeOfHash(hash: string): string {
  const route = hash.startsWith("#") ? hash.slice(1) : hash;
  return route.startsWith("/") ? route : `/${route}`;
}

/** Whether the page is the settings window's, opened at "#settings" (or "#/settings"). */
export function isSettingsHash(hash: string): boolean {
  return hash.includes("#settings") || routeOfHash(hash) === Route.Settings;
}
