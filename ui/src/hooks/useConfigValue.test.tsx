// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ConfigEvents } from "../config/config-store";
import type { JsonValue, QuillvaneConfigKey } from "../config/record";
import { useConfigValue } from "./useConfigValue";

/** A stored value the test answers by hand, and an event bridge it delivers through. */
function fixture() {
  let answer: (value: JsonValue) => void = () => {};
  const config = { get: vi.fn(() => new Promise<JsonValue>((resolve) => (answer = resolve))) };
  const handlers = new Set<(payload: unknown) => void>();
  const removed = vi.fn();
  const events: ConfigEvents = {
    async listen(_event, handler) {
      handlers.add(handler);
      return async () => {
        handlers.delete(handler);
        removed();
      };
    },
  };
  const deliver = (payload: unknown) => act(() => handlers.forEach((handler) => handler(payload)));
  return { config, events, handlers, removed, deliver, answer: (value: JsonValue) => act(async () => answer(value)) };
}

async function mount(key: QuillvaneConfigKey, setup: ReturnType<typeof fixture>) {
  const seen: Array<JsonValue | undefined> = [];
  function View() {
    seen.push(useConfigValue(key, setup.config, setup.events).value);
    return null;
  }
  const root = createRoot(document.createElement("div"));
  await act(async () => root.render(<View />));
  return { seen, unmount: () => act(() => root.unmount()) };
}

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

describe("useConfigValue", () => {
  it("shows the default, then the stored value, then each update's value", async () => {
    const setup = fixture();
    const view = await mount("showOwnUser", setup);
    expect(view.seen).toEqual([true]);
    expect(setup.config.get).toHaveBeenCalledWith("showOwnUser");

    await setup.answer("no");
    expect(view.seen.at(-1)).toBe("no");

    setup.deliver({ showOwnUser: false, pin: true });
    expect(view.seen.at(-1)).toBe(false);
    setup.deliver({ pin: true });
    expect(view.seen.at(-1)).toBeUndefined();
    await view.unmount();
  });

  it("keeps an update that arrived before the stored value was answered", async () => {
    const setup = fixture();
    const view = await mount("showOnlyTalkingUsers", setup);
    setup.deliver({ showOnlyTalkingUsers: true });
    await setup.answer(false);
    expect(view.seen.at(-1)).toBe(true);
    await view.unmount();
  });

  it("stops listening when the view is unmounted", async () => {
    const setup = fixture();
    const view = await mount("joinHistoryNotifications", setup);
    expect(setup.handlers.size).toBe(1);
    await view.unmount();
    await act(async () => {});
    expect(setup.removed).toHaveBeenCalledTimes(1);
    expect(setup.handlers.size).toBe(0);
  });
});
