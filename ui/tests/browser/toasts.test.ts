import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness } from "./harness";

// Toasts as the settings window shows them (the join history's copy
// confirmation, 3000 ms): one at a time, the timer paused while the pointer
// rests on them, and a swipe to the right that closes them past 50 px.

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

/** The settings window with a fake clock and two join history rows to copy. */
async function openWithRows(): Promise<Page> {
  const { page } = await harness.openWindow("settings", {
    setup: () => {
      Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.resolve() } });
    },
    // Time moves only when the test says so.
    beforeLoad: async (newPage) => {
      await newPage.clock.install({ time: new Date("2024-05-01T10:00:00Z") });
      await newPage.clock.pauseAt(new Date("2024-05-01T10:00:01Z"));
    },
  });
  await page.getByRole("tab", { name: "Join History" }).click();
  await page.waitForFunction(() => window.__FAKE_BRIDGE__!.calls.some((call) => (call.args as { event?: string }).event === "user-log-update"));
  await page.evaluate(() => {
    for (const username of ["Ada", "Bo"]) {
      window.__FAKE_BRIDGE__!.deliver("user-log-update", { id: username, username, talking: false, lastUpdate: 0, event: "join", timestamp: 0 });
    }
  });
  // The list takes in what arrived a moment later; on the paused clock that moment must be let pass.
  await page.clock.runFor(1000);
  await page.getByText("Ada", { exact: true }).waitFor();
  return page;
}

const toasts = (page: Page) => page.locator("li[data-swipe-direction]");
const openToasts = (page: Page) => page.locator("li[data-swipe-direction][data-state=open]");

async function swipe(page: Page, distance: number): Promise<void> {
  const box = (await toasts(page).boundingBox())!;
  const x = box.x + 20;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let step = 1; step <= 4; step += 1) await page.mouse.move(x + (distance * step) / 4, y);
  await page.mouse.up();
}

describe("toasts", () => {
  it("show one at a time and pause their 3 s timer while the pointer rests on them", async () => {
    const page = await openWithRows();
    await page.getByText("Ada", { exact: true }).click();
    await page.getByText("Bo", { exact: true }).click();
    await expect.poll(() => toasts(page).count()).toBe(1);
    expect(await toasts(page).getByText("Bo (join) copied to clipboard").count()).toBe(1);

    await page.mouse.move(5, 5);
    await page.clock.runFor(2000);
    await toasts(page).hover();
    await page.clock.runFor(5000);
    expect(await openToasts(page).count()).toBe(1);
    await page.mouse.move(5, 5);
    await page.clock.runFor(900);
    expect(await openToasts(page).count()).toBe(1);
    await page.clock.runFor(200);
    await expect.poll(() => openToasts(page).count()).toBe(0);
  });

  it("go back after a 40 px swipe to the right and close after a 60 px one", async () => {
    const page = await openWithRows();
    await page.getByText("Ada", { exact: true }).click();
    await openToasts(page).waitFor();

    await swipe(page, 40);
    await page.clock.runFor(200);
    expect(await openToasts(page).count()).toBe(1);
    expect(await toasts(page).getAttribute("data-swipe")).toBe("cancel");

    await swipe(page, 60);
    await expect.poll(() => openToasts(page).count()).toBe(0);
  });
});
