// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateMetadata } from "@/bridge";

const bridge = vi.hoisted(() => ({
  check: vi.fn<() => Promise<UpdateMetadata>>(),
  downloadAndInstall: vi.fn(async () => {}),
}));

vi.mock("@/bridge", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/bridge")>()),
  updater: bridge,
  Channel: class {
    constructor(readonly onmessage: unknown) {}
  },
}));

const OFFER: UpdateMetadata = {
  rid: 7,
  available: true,
  currentVersion: "0.6.2",
  version: "0.7.0",
  date: "2024-05-01T10:00:00Z",
  body: "What is new",
};
const NONE: UpdateMetadata = { rid: null, available: false, currentVersion: "", version: "", date: null, body: null };

type HookModule = typeof import("./use-update");

/** A fresh copy of the module, as a new page load has. */
async function loadPage(): Promise<HookModule> {
  vi.resetModules();
  return import("./use-update");
}

/** Mounts `count` components that each call the hook. */
async function mount({ useUpdate }: HookModule, count: number) {
  const seen: Array<Array<ReturnType<typeof useUpdate>>> = Array.from({ length: count }, () => []);
  function Probe({ index }: { index: number }) {
    seen[index].push(useUpdate());
    return null;
  }
  const root = createRoot(document.createElement("div"));
  await act(async () => root.render(Array.from({ length: count }, (_, index) => <Probe key={index} index={index} />)));
  return { seen, unmount: () => act(() => root.unmount()) };
}

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  bridge.check.mockReset();
  bridge.downloadAndInstall.mockClear();
});

describe("useUpdate", () => {
  it.each([
    ["an offer", () => Promise.resolve(OFFER), true],
    ["no update", () => Promise.resolve(NONE), false],
    ["a failed check", () => Promise.reject("Could not fetch a valid release JSON from the remote"), false],
  ] as const)("after %s, checks once per page load however many ask", async (name, answer, offered) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.check.mockImplementation(answer);
    const module = await loadPage();
    const page = await mount(module, 2);

    expect(bridge.check).toHaveBeenCalledTimes(1);
    for (const seen of page.seen) {
      expect(seen[0]).toBeNull();
      const last = seen[seen.length - 1];
      if (offered) {
        expect(last).toMatchObject({ rid: 7, available: true, version: "0.7.0", currentVersion: "0.6.2" });
      } else {
        expect(last).toBeNull();
      }
    }
    expect(errors.mock.calls).toEqual(
      name === "a failed check" ? [["Could not fetch a valid release JSON from the remote"]] : [],
    );

    // Mounting again in the same page asks nothing new; a new page load asks again.
    await page.unmount();
    await mount(module, 1);
    expect(bridge.check).toHaveBeenCalledTimes(1);
    await mount(await loadPage(), 1);
    expect(bridge.check).toHaveBeenCalledTimes(2);
    errors.mockRestore();
  });

  it("installs the found update under its handle", async () => {
    bridge.check.mockResolvedValue(OFFER);
    const page = await mount(await loadPage(), 1);
    const update = page.seen[0][page.seen[0].length - 1]!;
    await update.downloadAndInstall();
    expect(bridge.downloadAndInstall).toHaveBeenCalledWith(7, expect.anything());
  });
});
