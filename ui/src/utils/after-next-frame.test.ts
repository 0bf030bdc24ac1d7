import { describe, expect, it } from "vitest";
import { afterNextFrame, FRAME_WAIT_LIMIT_MS, type FrameClock } from "./after-next-frame";

/** Frames and timers that run only when the test says so. */
function manualClock() {
  const frames: Array<() => void> = [];
  const timers: Array<{ callback: () => void; ms: number }> = [];
  const clock: FrameClock = {
    requestFrame: (callback) => void frames.push(callback),
    setTimeout: (callback, ms) => void timers.push({ callback, ms }),
  };
  // Runs the timers due within `ms`; the others keep waiting.
  const runTimers = (ms: number) => {
    const due = timers.filter((t) => t.ms <= ms);
    timers.splice(0, timers.length, ...timers.filter((t) => t.ms > ms));
    due.forEach((timer) => timer.callback());
  };
  return { clock, drawFrame: () => frames.splice(0).forEach((frame) => frame()), runTimers };
}

async function settled(promise: Promise<void>): Promise<boolean> {
  let done = false;
  void promise.then(() => (done = true));
  await Promise.resolve();
  await Promise.resolve();
  return done;
}

describe("afterNextFrame", () => {
  it("resolves in the task after the next frame's callback, not in the callback itself", async () => {
    const { clock, drawFrame, runTimers } = manualClock();
    const waiting = afterNextFrame(clock);
    expect(await settled(waiting)).toBe(false);
    drawFrame();
    expect(await settled(waiting)).toBe(false);
    runTimers(0);
    expect(await settled(waiting)).toBe(true);
  });

  it("resolves after the wait limit when no frame comes, as in a hidden window", async () => {
    const { clock, runTimers } = manualClock();
    const waiting = afterNextFrame(clock);
    runTimers(FRAME_WAIT_LIMIT_MS - 1);
    expect(await settled(waiting)).toBe(false);
    runTimers(FRAME_WAIT_LIMIT_MS);
    expect(await settled(waiting)).toBe(true);
  });
});
