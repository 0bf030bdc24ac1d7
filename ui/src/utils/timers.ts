/** A clock and a one-shot timer, so that tests can move time themselves. */
export interface Timers {
  now(): number;
  setTimeout(callback: () => void, ms: number): void;
}

/** The page's own clock and timers. */
export const pageTimers: Timers = {
  now: () => performance.now(),
  setTimeout: (callback, ms) => void globalThis.setTimeout(callback, ms),
};
