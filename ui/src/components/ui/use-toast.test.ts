import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The page's toast store: one toast at a time, ids counted from "1", dismissal
// keeps the record until its one removal 1000000 ms later. The browser tests
// drive the drawn toasts (timers, hover, swipe).

type Store = typeof import("./use-toast");

let store: Store;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  store = await import("./use-toast");
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the toast store", () => {
  it("numbers toasts from 1 and keeps only the newest", () => {
    expect(store.toast({ title: "one" }).id).toBe("1");
    expect(store.toast({ title: "two" }).id).toBe("2");
    const state = store.reducer(
      store.reducer({ toasts: [] }, { type: "ADD_TOAST", toast: { id: "a" } }),
      { type: "ADD_TOAST", toast: { id: "b" } },
    );
    expect(state.toasts.map((t) => t.id)).toEqual(["b"]);
  });

  it("dismisses every toast without an id, keeping them closed until one removal each", () => {
    let state = store.reducer({ toasts: [] }, { type: "ADD_TOAST", toast: { id: "1", open: true } });
    state = store.reducer(state, { type: "DISMISS_TOAST" });
    expect(state.toasts).toEqual([{ id: "1", open: false }]);
    state = store.reducer(state, { type: "DISMISS_TOAST", toastId: "1" });
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(store.TOAST_REMOVE_DELAY - 1);
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(vi.getTimerCount()).toBe(0);
    expect(store.reducer(state, { type: "REMOVE_TOAST", toastId: "1" }).toasts).toEqual([]);
    expect(store.reducer(state, { type: "REMOVE_TOAST" }).toasts).toEqual([]);
  });

  it("updates a toast's title in place and ignores an unknown id", () => {
    const state = store.reducer({ toasts: [] }, { type: "ADD_TOAST", toast: { id: "1", title: "old", open: true } });
    expect(store.reducer(state, { type: "UPDATE_TOAST", toast: { id: "1", title: "new" } }).toasts).toEqual([
      { id: "1", title: "new", open: true },
    ]);
    expect(store.reducer(state, { type: "UPDATE_TOAST", toast: { id: "2", title: "new" } })).toEqual(state);
  });
});
