import { stringMatchesSomePattern } from "@sentry/core";
import { describe, expect, it } from "vitest";
import { crashReportingOptions, tracePropagationTargets } from "./options";

describe("crash-report client options", () => {
  it("traces everything and records one session in ten, every other one into a buffer sent with an error", () => {
    const options = crashReportingOptions("https://0123456789abcdef0123456789abcdef@crash.test/7", "a".repeat(40), "");
    expect(options).toMatchObject({
      dsn: "https://0123456789abcdef0123456789abcdef@crash.test/7",
      release: "a".repeat(40),
      tracesSampleRate: 1.0,
      replaysSessionSampleRate: 0.1,
      replaysOnErrorSampleRate: 1.0,
    });
  });

  // Matched the way the client matches them: a text anywhere in the URL, a pattern by its own rule.
  it.each([
    ["quillvane://localhost/index.html", true],
    ["http://localhost:8080/anything", true],
    ["https://example.test/?next=localhost", true],
    ["https://api.quillvane.dev/api/token", true],
    ["https://api.quillvane.dev/api", true],
    ["https://api.quillvane.dev/token", false],
    ["https://api.quillvane.dev/v1/api", false],
    ["https://apixquillvane.dev/api/token", false],
    ["https://api.quillvane.dev.evil.test/api/token", false],
    ["http://api.quillvane.dev/api/token", false],
  ])("%s carries trace headers: %s", (url, carries) => {
    expect(stringMatchesSomePattern(url, tracePropagationTargets("https://api.quillvane.dev/"))).toBe(carries);
  });

  it("adds no API pattern when the build names no API origin", () => {
    expect(tracePropagationTargets("")).toEqual(["localhost"]);
  });
});
