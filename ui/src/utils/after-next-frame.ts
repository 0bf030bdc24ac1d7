/** Frames and timers, so that tests can bring them themselves. */
export interface FrameClock {
  requestFrame(callback: () => void): void;
  setTimeout(callback: () => void, ms: number): void;
}

/** The page's own frames and timers. */
export const pageFrames: FrameClock = {
  requestFrame: (callback) => void requestAnimationFrame(() => callback()),
  setTimeout: (callback, ms) => void globalThis.setTimeout(callback, ms),
};

/**
 * How long work waits for a frame that does not come: a hidden window draws
 * none, and its page must not wait for one.
 */
export const FRAME_WAIT_LIMIT_MS = 500;

/**
 * Resolves once the page has drawn its next frame (the task after the frame's
 * callback runs after its paint), or after FRAME_WAIT_LIMIT_MS when no frame
 * comes, whichever is first.
 */
export function afterNextFrame(clock: FrameClock = pageFrames): Promise<void> {
  return new Promise((resolve) => {
    clock.requestFrame(() => clock.setTimeout(resolve, 0));
    clock.setTimeout(resolve, FRAME_WAIT_LIMIT_MS);
  });
}
