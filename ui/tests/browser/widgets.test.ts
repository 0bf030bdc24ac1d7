import { fileURLToPath } from "node:url";
import autoprefixer from "autoprefixer";
import type { Page } from "playwright-core";
import tailwindcss from "tailwindcss";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pagesDir, uiDir } from "./build-pages";
import { Harness } from "./harness";
import tailwindConfig from "../../tailwind.config";

// The generic widgets on a bare page: the looks and behaviours the views rely on.

let harness: Harness;
let page: Page;

beforeAll(async () => {
  const pageDir = fileURLToPath(new URL("./widgets-page", import.meta.url));
  // The page's own classes (a caller's overrides) join the style sheet as a view's would.
  const content = [...tailwindConfig.content.map((glob) => `${uiDir}/${glob}`), `${pageDir}/*.tsx`];
  await build({
    root: pageDir,
    css: { postcss: { plugins: [tailwindcss({ ...tailwindConfig, content }), autoprefixer()] } },
    configFile: `${uiDir}/vite.config.ts`,
    base: "/widgets-page/",
    logLevel: "warn",
    build: { outDir: `${pagesDir}/widgets-page`, emptyOutDir: true },
  });
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.stop();
});

async function openGallery(width: number): Promise<void> {
  page = await harness.context.newPage();
  await page.setViewportSize({ width, height: 400 });
  await page.goto(`${harness.origin}/widgets-page/index.html`);
  await page.getByRole("button", { name: "Open" }).waitFor();
}

const style = (selector: string, property: string) =>
  page.locator(selector).first().evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property);

describe("Button and Checkbox", () => {
  it("take the caller's hover and text colours, and a disabled button ignores clicks at half opacity", async () => {
    await openGallery(600);
    await page.getByRole("button", { name: "Ghost red" }).hover();
    await expect.poll(() => style("button:has-text('Ghost red')", "background-color")).toBe("rgb(239, 68, 68)");
    await page.getByRole("button", { name: "Outline" }).hover();
    await expect.poll(() => style("button:has-text('Outline')", "background-color")).toBe("rgb(39, 39, 42)");
    expect(await style("button:has-text('Outline')", "color")).toBe("rgb(0, 255, 0)");

    await page.getByRole("button", { name: "Disabled" }).click({ force: true });
    expect(await page.locator("#clicks").textContent()).toBe("0");
    expect(await style("button:has-text('Disabled')", "opacity")).toBe("0.5");
  });

  it("toggles the checkbox on click and Space, not on Enter", async () => {
    await openGallery(600);
    const box = page.getByRole("checkbox");
    await box.click();
    expect(await page.locator("#checked").textContent()).toBe("true");
    await box.press("Enter");
    expect(await page.locator("#checked").textContent()).toBe("true");
    await box.press("Space");
    expect(await page.locator("#checked").textContent()).toBe("false");
  });
});

describe("Dialog", () => {
  it("is 80 % of a 600 px window, closes on Escape and gives the focus back to its trigger", async () => {
    await openGallery(600);
    await page.getByRole("button", { name: "Open" }).click();
    const dialog = page.getByRole("dialog", { name: "Title" });
    expect((await dialog.boundingBox())?.width).toBe(480);
    expect(await style("[role=dialog]", "border-top-left-radius")).toBe("8px");
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    // The focus goes back once the dialog has finished closing, a moment after it leaves the document.
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Open");
  });

  it("stacks its footer with the last button on top and has square corners below 150 px", async () => {
    await openGallery(149);
    await page.getByRole("button", { name: "Open" }).click();
    const first = await page.getByRole("button", { name: "First" }).boundingBox();
    const last = await page.getByRole("button", { name: "Last" }).boundingBox();
    expect(last!.y).toBeLessThan(first!.y);
    expect(await style("[role=dialog]", "border-top-left-radius")).toBe("0px");
  });
});

describe("Tabs and Avatar", () => {
  it("keep a force-mounted panel visible under another tab, and the fallback when the picture fails", async () => {
    await openGallery(600);
    await page.getByRole("tab", { name: "Two" }).click();
    await page.getByText("Second panel").waitFor();
    expect(await page.getByText("Kept panel").isVisible()).toBe(true);

    await expect.poll(() => page.getByText("FB").isVisible()).toBe(true);
    expect(await page.getByRole("img", { name: "picture" }).count()).toBe(0);
  });
});
