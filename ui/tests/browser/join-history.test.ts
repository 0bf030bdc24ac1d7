import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeBridgeControl } from "./fake-bridge/control";
import { Harness } from "./harness";

// The Join History tab: records from the overlay's "user-log-update" events,
// the 420-record cap, copying a line, the toast that confirms it, and the
// desktop notifications behind their switch.

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

interface Recorded {
  notifications: Array<{ title: string; body: string }>;
  permissionRequests: number;
  clipboard: string[];
}

/** Records desktop notifications and clipboard writes in place of the browser's own. */
function recordNotificationsAndClipboard(fake: FakeBridgeControl): void {
  const recorded = { notifications: [], permissionRequests: 0, clipboard: [] } as {
    notifications: Array<{ title: string; body: string }>;
    permissionRequests: number;
    clipboard: string[];
  };
  (window as unknown as { recorded: typeof recorded }).recorded = recorded;
  class RecordedNotification {
    static permission = "granted";
    static requestPermission() {
      recorded.permissionRequests += 1;
      return Promise.resolve("granted");
    }
    constructor(title: string, options: { body: string }) {
      recorded.notifications.push({ title, body: options.body });
    }
  }
  Object.defineProperty(window, "Notification", { value: RecordedNotification });
  Object.defineProperty(navigator, "clipboard", {
    value: {
      writeText: (text: string) => {
        recorded.clipboard.push(text);
        return Promise.resolve();
      },
    },
  });
  if (window.location.search.includes("early")) {
    fake.handlers.set("plugin:event|listen", (args, control) => {
      const eventId = control.invokeDefault("plugin:event|listen", args);
      if ((args as { event: string }).event === "user-log-update") {
        control.handlers.delete("plugin:event|listen");
        control.deliver("user-log-update", { id: "1", username: "early", talking: false, lastUpdate: 0, event: "join", timestamp: 1 });
      }
      return eventId;
    });
  }
}

const recorded = (page: Page) => page.evaluate(() => (window as unknown as { recorded: Recorded }).recorded);

function logRecord(n: number, event: "join" | "leave" = "join", username = `user${n}`) {
  return { id: String(1000 + n), username, talking: false, lastUpdate: 0, event, timestamp: 1_700_000_000_000 + n * 1000 };
}

async function sendRecords(page: Page, records: unknown[]): Promise<void> {
  await page.evaluate((payloads) => {
    for (const payload of payloads) window.__FAKE_BRIDGE__!.deliver("user-log-update", payload);
  }, records);
}

async function openJoinHistory(configText?: string, path?: string) {
  const settings = await harness.openWindow("settings", {
    setup: recordNotificationsAndClipboard,
    path,
    onCommand: (cmd) => (cmd === "plugin:fs|read_text_file" && configText !== undefined ? configText : undefined),
  });
  const { page } = settings;
  await page.getByRole("tab", { name: "Join History" }).click();
  await page.getByText("Display join/leave events in the voice chat useful for moderation purposes").waitFor();
  // The pane's listener is registered once the bridge answered.
  await page.waitForFunction(() => window.__FAKE_BRIDGE__!.calls.some((call) => (call.args as { event?: string }).event === "user-log-update"));
  return settings;
}

const rowNames = (page: Page) => page.locator("ul li > span").allTextContents();

describe("the join history", () => {
  it("keeps the newest 420 of 421 records, newest first, and collects while the General tab is shown", async () => {
    const { page } = await openJoinHistory();
    await page.getByRole("tab", { name: "General" }).click();
    await sendRecords(page, Array.from({ length: 421 }, (_, i) => logRecord(i + 1)));
    await page.getByRole("tab", { name: "Join History" }).click();

    await expect.poll(async () => (await rowNames(page)).length).toBe(420);
    const names = await rowNames(page);
    expect(names[0]).toBe("user421");
    expect(names.at(-1)).toBe("user2");

    await page.getByRole("button", { name: "Clear list" }).click();
    await expect.poll(async () => (await rowNames(page)).length).toBe(0);
    await sendRecords(page, [logRecord(422, "leave")]);
    await expect.poll(() => rowNames(page)).toEqual(["user422"]);
    expect(await page.locator("ul li svg").first().getAttribute("aria-label")).toBe("left");
  });

  it("shows the newest 420 in order when records replace part of the list and then all of it", async () => {
    const { page } = await openJoinHistory();
    const names = (newest: number, count: number) => Array.from({ length: count }, (_, i) => `user${newest - i}`);
    await sendRecords(page, [Array.from({ length: 300 }, (_, i) => logRecord(i + 1))]);
    await expect.poll(async () => (await rowNames(page)).length).toBe(300);
    await sendRecords(page, [Array.from({ length: 300 }, (_, i) => logRecord(i + 301))]);
    await expect.poll(() => rowNames(page)).toEqual(names(600, 420));
    await sendRecords(page, [Array.from({ length: 500 }, (_, i) => logRecord(i + 601, i % 2 === 0 ? "join" : "leave"))]);
    await expect.poll(() => rowNames(page)).toEqual(names(1100, 420));
    const glyphs = await page.locator("ul li svg").evaluateAll((svgs) => svgs.map((svg) => svg.getAttribute("aria-label")));
    expect(glyphs.slice(0, 4)).toEqual(["left", "joined", "left", "joined"]);
  });

  it("copies a member's line with the timestamp in whole seconds and confirms it with a toast", async () => {
    const { page } = await openJoinHistory();
    const name = "<b>Nelly</b>";
    await sendRecords(page, [{ ...logRecord(1, "join", name), id: "42", timestamp: 1_700_000_000_999 }]);

    // Only the name copies: the glyph does not.
    await page.locator("ul li svg").first().click();
    expect((await recorded(page)).clipboard).toEqual([]);
    await page.locator("ul li > span").first().click();
    await expect.poll(async () => (await recorded(page)).clipboard).toEqual(["<b>Nelly</b> (join) <@42> <t:1700000000:R>"]);

    const toast = page.locator("li[data-swipe-direction]");
    await toast.getByText("User Info Copied").waitFor();
    expect(await toast.getByText("<b>Nelly</b> (join) copied to clipboard").count()).toBe(1);
    expect(await toast.evaluate((element) => getComputedStyle(element).backgroundColor)).toBe("rgb(21, 128, 61)");
  });

  it("shows the member and the event in a tooltip 100 ms after the pointer rests on the row", async () => {
    const { page } = await openJoinHistory();
    await sendRecords(page, [logRecord(7, "leave", "<i>Sam</i>")]);
    await page.locator("ul li").first().hover();
    const tooltip = page.getByRole("tooltip");
    await tooltip.waitFor({ state: "attached", timeout: 2000 });
    expect(await tooltip.textContent()).toBe("<i>Sam</i> (leave)");
    await page.mouse.move(0, 0);
    await expect.poll(() => tooltip.count()).toBe(0);
  });

  it.each([
    ["on", "true", [{ title: "Join History", body: "JOINED user2" }, { title: "Join History", body: "LEFT user3" }]],
    ["off", "false", []],
  ])("with notifications %s, each later record notifies accordingly", async (_, stored, expected) => {
    const config = `{"joinHistoryNotifications": ${stored}}`;
    const { page } = await openJoinHistory(config);
    await expect.poll(async () => page.getByRole("checkbox").first().getAttribute("data-state")).toBe(stored === "true" ? "checked" : "unchecked");
    await sendRecords(page, [logRecord(2), logRecord(3, "leave")]);
    await expect.poll(async () => (await rowNames(page)).length).toBe(2);
    expect((await recorded(page)).notifications).toEqual(expected);
    expect((await recorded(page)).permissionRequests).toBe(1);
  });

  it("takes records that came together in one event in their order, among single ones", async () => {
    const { page } = await openJoinHistory('{"joinHistoryNotifications": true}');
    await expect.poll(async () => page.getByRole("checkbox").first().getAttribute("data-state")).toBe("checked");
    await sendRecords(page, [logRecord(1), [logRecord(2), logRecord(3, "leave"), logRecord(4, "leave")], logRecord(5)]);
    await expect.poll(() => rowNames(page)).toEqual(["user5", "user4", "user3", "user2", "user1"]);
    // Three a second one by one, the rest of them in a summary, as if each had come alone.
    await expect
      .poll(async () => (await recorded(page)).notifications.map(({ body }) => body), { timeout: 3000 })
      .toEqual(["JOINED user1", "JOINED user2", "LEFT user3", "1 more joined, 1 more left"]);
  });

  it("lists every name and keeps it from cutting, hiding or turning around the texts it is set into", async () => {
    const long = "x".repeat(100 * 1024);
    const cut = `${"x".repeat(63)}…`;
    // name → the row's text, and the name as the notification, the copied line and the toast show it.
    // (The real bridge makes a lone surrogate U+FFFD before the page sees it; this fake hands it over as it is.)
    const cases = [
      { name: "a\ud800b", row: "a\ud800b", notified: "a\ufffdb", copied: "a\ufffdb", toasted: "a\ufffdb" },
      { name: "a\u0000b", row: "a\u0000b", notified: "a␀b", copied: "a␀b", toasted: "a␀b" },
      { name: "a\nb\u001bc", row: "a\nb\u001bc", notified: "a␊b␛c", copied: "a␊b␛c", toasted: "a␊b␛c" },
      { name: "\u202etxt.exe", row: "\u202etxt.exe", notified: "\u2068\u202etxt.exe\u2069", copied: "\u2068\u202etxt.exe\u2069", toasted: "\u2068\u202etxt.exe\u2069" },
      { name: long, row: long, notified: cut, copied: long, toasted: cut },
    ];
    const { page } = await openJoinHistory('{"joinHistoryNotifications": true}');
    await expect.poll(async () => page.getByRole("checkbox").first().getAttribute("data-state")).toBe("checked");
    const toast = page.locator("li[data-swipe-direction]");
    const seen: Array<Record<string, string | null | undefined>> = [];
    for (const [n, { name }] of cases.entries()) {
      // Slower than the notifications' budget: each record is notified on its own.
      await page.waitForTimeout(400);
      await sendRecords(page, [{ ...logRecord(n, "join", name), id: `7${n}`, timestamp: 1_700_000_000_000 }]);
      await expect.poll(async () => (await rowNames(page)).length).toBe(n + 1);
      await page.locator("ul li > span").first().click();
      await expect.poll(async () => (await recorded(page)).clipboard.length).toBe(n + 1);
      const { notifications, clipboard } = await recorded(page);
      const shownDescription = () => toast.getByText(/copied to clipboard$/).textContent();
      await expect.poll(shownDescription).not.toBe(seen.at(-1)?.description);
      const description = await shownDescription();
      seen.push({
        row: (await rowNames(page))[0],
        notified: notifications[n]?.body.replace(/^JOINED /, ""),
        copied: clipboard[n]?.replace(` (join) <@7${n}> <t:1700000000:R>`, ""),
        toasted: description?.replace(" (join) copied to clipboard", ""),
        description,
      });
    }
    expect(seen.map(({ description: _, ...shown }) => shown)).toEqual(cases.map(({ name: _, ...shown }) => shown));
  });

  it("raises no notification for a record that arrives before the stored option, and follows the switch", async () => {
    // "?early": the first record comes the moment the pane registers its listener, before its option has been read.
    const { page } = await openJoinHistory('{"joinHistoryNotifications": true}', "/?early#settings");
    await expect.poll(() => rowNames(page)).toEqual(["early"]);
    const box = page.getByRole("checkbox").first();
    await expect.poll(() => box.getAttribute("data-state")).toBe("checked");

    await sendRecords(page, [logRecord(2)]);
    await expect.poll(async () => (await recorded(page)).notifications).toEqual([{ title: "Join History", body: "JOINED user2" }]);
    await box.click();
    await expect.poll(() => box.getAttribute("data-state")).toBe("unchecked");
    await sendRecords(page, [logRecord(3)]);
    await expect.poll(() => rowNames(page)).toEqual(["user3", "user2", "early"]);
    expect((await recorded(page)).notifications).toHaveLength(1);
  });
});
