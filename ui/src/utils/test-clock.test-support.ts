import type { Timers } from "./timers";

/** Timers on a clock that only the test moves: `advanceTo` runs every timer due by then, in time order. */
export function testClock() {
  let now = 0;
  let timers: Array<{ at: number; callback: () => void }> = [];
  const clock: Timers = {
    now: () => now,
    setTimeout: (callback, ms) => void timers.push({ at: now + ms, callback }),
  };
  const advanceTo = (time: number) => {
    for (;;) {
      const due = timers.filter((timer) => timer.at <= time).sort((a, b) => a.at - b.at)[0];
      if (due === undefined) break;
      timers = timers.filter((timer) => timer !== due);
      now = due.at;
      due.callback();
    }
    now = time;
  };
  return { clock, advanceTo, now: () => now, pendingTimers: () => timers.length };
}
