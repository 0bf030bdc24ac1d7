import { describe, expect, it } from "vitest";
import { testClock } from "../../utils/test-clock.test-support";
import { type JoinNotification, JoinNotifier, SUMMARY_TAG } from "./join-notifier";

/** A notifier on a clock the test moves; `shown` holds what reached the desktop, with the time it did. */
function notifierOnTestClock() {
  const { clock, advanceTo, now, pendingTimers } = testClock();
  const shown: Array<JoinNotification & { at: number }> = [];
  const notifier = new JoinNotifier((notification) => shown.push({ ...notification, at: now() }), clock);
  const record = (n: number, event: "join" | "leave" = n % 2 === 0 ? "join" : "leave") => ({ username: `m${n}`, event });
  return { notifier, shown, advanceTo, record, pendingTimers };
}

describe("join notifications", () => {
  it("notifies every record of an ordinary pace on its own", () => {
    const { notifier, shown, advanceTo, record, pendingTimers } = notifierOnTestClock();
    for (let n = 0; n < 30; n++) {
      advanceTo(n * 400);
      notifier.notify(record(n));
    }
    expect(shown).toHaveLength(30);
    expect(shown.slice(0, 2)).toEqual([
      { body: "JOINED m0", at: 0 },
      { body: "LEFT m1", at: 400 },
    ]);
    expect(pendingTimers()).toBe(0);
  });

  it("sums up a flood in one notification renewed in place once a second, then notifies one by one again", () => {
    const { notifier, shown, advanceTo, record } = notifierOnTestClock();
    // 10 000 records a second for 5 s.
    for (let n = 0; n < 50_000; n++) {
      advanceTo(n / 10);
      notifier.notify(record(n));
    }
    advanceTo(10_000);
    expect(shown.slice(0, 3).map(({ body }) => body)).toEqual(["JOINED m0", "LEFT m1", "JOINED m2"]);
    const summaries = shown.slice(3);
    expect(summaries.map(({ tag }) => tag)).toEqual(Array(summaries.length).fill(SUMMARY_TAG));
    // The first record beyond the three came at 0.3 ms.
    expect(summaries.map(({ at }) => Math.round(at))).toEqual([1000, 2000, 3000, 4000, 5000]);
    // The last summary counts every record not notified on its own.
    expect(summaries.at(-1)?.body).toBe("24998 more joined, 24999 more left");
    // Each summary counts from the flood's start: about 10 000 more each second.
    const totals = summaries.map(({ body }) => [...body.matchAll(/\d+/g)].reduce((sum, [n]) => sum + Number(n), 0));
    expect(totals.map((total) => Math.round(total / 10_000))).toEqual([1, 2, 3, 4, 5]);

    // After a quiet second the next record is notified on its own.
    notifier.notify(record(50_000));
    expect(shown.at(-1)).toEqual({ body: "JOINED m50000", at: 10_000 });
  });

  it("keeps at most three one-by-one notifications in any second and sums up the rest", () => {
    const { notifier, shown, advanceTo, record } = notifierOnTestClock();
    for (let n = 0; n < 5; n++) notifier.notify(record(n));
    advanceTo(1000);
    expect(shown.map(({ body, tag }) => ({ body, tag }))).toEqual([
      { body: "JOINED m0", tag: undefined },
      { body: "LEFT m1", tag: undefined },
      { body: "JOINED m2", tag: undefined },
      { body: "1 more joined, 1 more left", tag: SUMMARY_TAG },
    ]);
    advanceTo(2000);
    expect(shown).toHaveLength(4);
  });
});
