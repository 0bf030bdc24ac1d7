import { Routes } from "react-router-dom";
import { describe, expect, it, vi } from "vitest";
import { CrashReporter } from "./reporter";
import type { RunningCrashReporting } from "./running-client";

function fakeClient(): RunningCrashReporting & { close: ReturnType<typeof vi.fn> } {
  const WrappedRoutes = (() => null) as unknown as typeof Routes;
  return { Routes: WrappedRoutes, close: vi.fn(async () => true) };
}

describe("CrashReporter", () => {
  it.each([
    ["a build without an address", false, true, false],
    ["telemetry off", true, false, false],
    ["an address and telemetry on", true, true, true],
  ] as const)("with %s loads the client: %s", async (_case, hasAddress, telemetry, loads) => {
    const client = fakeClient();
    const load = vi.fn(async () => client);
    const reporter = new CrashReporter(hasAddress ? load : null);

    await reporter.start(telemetry);

    expect(load).toHaveBeenCalledTimes(loads ? 1 : 0);
    expect(reporter.isRunning).toBe(loads);
    expect(reporter.Routes).toBe(loads ? client.Routes : Routes);
  });

  it("starts the client once per page however often it is asked", async () => {
    const load = vi.fn(async () => fakeClient());
    const reporter = new CrashReporter(load);
    await reporter.start(true);
    await reporter.start(true);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("closes a running client and never starts again on the page", async () => {
    const client = fakeClient();
    const load = vi.fn(async () => client);
    const reporter = new CrashReporter(load);
    await reporter.start(true);

    await reporter.close();
    await reporter.start(true);

    expect(client.close).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledTimes(1);
    expect(reporter.isRunning).toBe(false);
    expect(reporter.Routes).toBe(Routes);
  });

  it("closes a client whose loading the close overtook", async () => {
    const client = fakeClient();
    let finishLoading: (client: RunningCrashReporting) => void = () => {};
    const reporter = new CrashReporter(() => new Promise((resolve) => (finishLoading = resolve)));

    const starting = reporter.start(true);
    await reporter.close();
    finishLoading(client);
    await starting;

    expect(client.close).toHaveBeenCalledTimes(1);
    expect(reporter.isRunning).toBe(false);
  });

  it("closing without a client only keeps one from starting", async () => {
    const load = vi.fn(async () => fakeClient());
    const reporter = new CrashReporter(load);
    await reporter.close();
    await reporter.start(true);
    expect(load).not.toHaveBeenCalled();
  });
});
