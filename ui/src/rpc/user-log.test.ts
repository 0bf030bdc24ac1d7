import { describe, expect, it } from "vitest";
import type { JoinHistoryLogUser } from "../store";
import { testClock } from "../utils/test-clock.test-support";
import { USER_LOG_INTERVAL_MS, userLogRecords, UserLogSender, type UserLogUpdatePayload } from "./user-log";

const record = (n: number): JoinHistoryLogUser =>
  ({ id: String(n), username: `m${n}`, event: n % 2 === 0 ? "join" : "leave", timestamp: n }) as JoinHistoryLogUser;

/** A sender on a test clock; `emitted` holds each event's payload with the time it left. */
function senderOnTestClock(emit?: (payload: UserLogUpdatePayload) => Promise<void>) {
  const { clock, advanceTo, now } = testClock();
  const emitted: Array<{ payload: UserLogUpdatePayload; at: number }> = [];
  const sender = new UserLogSender((payload) => {
    emitted.push({ payload, at: now() });
    return emit ? emit(payload) : Promise.resolve();
  }, clock);
  const sentRecords = () => emitted.flatMap(({ payload }) => userLogRecords(payload));
  return { sender, emitted, advanceTo, sentRecords };
}

describe("user log events", () => {
  it("sends records of an ordinary pace at once, each alone as the record itself", () => {
    const { sender, emitted, advanceTo } = senderOnTestClock();
    for (let n = 0; n < 5; n++) {
      advanceTo(n * USER_LOG_INTERVAL_MS * 3);
      void sender.send(record(n));
    }
    expect(emitted).toEqual([0, 1, 2, 3, 4].map((n) => ({ payload: record(n), at: n * USER_LOG_INTERVAL_MS * 3 })));
  });

  it("sends a flood in order, nothing lost, at most one event per interval", () => {
    const { sender, emitted, advanceTo, sentRecords } = senderOnTestClock();
    // 10 000 records a second for 2 s, ten every millisecond.
    const total = 20_000;
    for (let n = 0; n < total; n++) {
      advanceTo(Math.floor(n / 10));
      void sender.send(record(n));
    }
    advanceTo(2000 + USER_LOG_INTERVAL_MS);
    expect(sentRecords().map((sent) => sent.id)).toEqual(Array.from({ length: total }, (_, n) => String(n)));
    expect(emitted.length).toBeLessThanOrEqual(2000 / USER_LOG_INTERVAL_MS + 1);
    for (let i = 1; i < emitted.length; i++) expect(emitted[i].at - emitted[i - 1].at).toBeGreaterThanOrEqual(USER_LOG_INTERVAL_MS);
    // The first record of the flood left at once.
    expect(emitted[0]).toEqual({ payload: record(0), at: 0 });
  });

  it("sends what gathered once the interval is over, then a later record at once again", () => {
    const { sender, emitted, advanceTo } = senderOnTestClock();
    void sender.send(record(0));
    advanceTo(10);
    void sender.send(record(1));
    advanceTo(20);
    void sender.send(record(2));
    expect(emitted).toHaveLength(1);
    advanceTo(USER_LOG_INTERVAL_MS);
    expect(emitted[1]).toEqual({ payload: [record(1), record(2)], at: USER_LOG_INTERVAL_MS });
    advanceTo(USER_LOG_INTERVAL_MS * 3);
    void sender.send(record(3));
    expect(emitted[2]).toEqual({ payload: record(3), at: USER_LOG_INTERVAL_MS * 3 });
  });

  it.each<[string, (payload: UserLogUpdatePayload) => Promise<void>]>([
    ["rejects", () => Promise.reject(new Error("no shell"))],
    [
      "throws",
      () => {
        throw new Error("no shell");
      },
    ],
  ])("settles each record as its event does: when the emit %s, the records it carried fail", async (_, failing) => {
    let fail = false;
    const { sender, advanceTo } = senderOnTestClock((payload) => (fail ? failing(payload) : Promise.resolve()));
    const first = sender.send(record(0));
    fail = true;
    const gathered = [sender.send(record(1)), sender.send(record(2))];
    advanceTo(USER_LOG_INTERVAL_MS);
    await expect(first).resolves.toBeUndefined();
    for (const sent of gathered) await expect(sent).rejects.toThrow("no shell");
    // The sender goes on after a failure.
    fail = false;
    advanceTo(USER_LOG_INTERVAL_MS * 3);
    await expect(sender.send(record(3))).resolves.toBeUndefined();
  });

  it("reads a payload of one record and one of many as records in order", () => {
    expect(userLogRecords(record(1))).toEqual([record(1)]);
    expect(userLogRecords([record(1), record(2)])).toEqual([record(1), record(2)]);
  });
});
