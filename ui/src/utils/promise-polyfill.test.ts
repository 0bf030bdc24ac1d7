import { describe, expect, it } from "vitest";
import { installPromisePolyfill } from "./promise-polyfill";

/** A promise class without the later operations, as an older web view has it. */
function bareConstructor(): PromiseConstructor {
  class BarePromise<T> extends Promise<T> {}
  for (const name of ["allSettled", "any", "withResolvers"]) {
    Object.defineProperty(BarePromise, name, { value: undefined, configurable: true, writable: true });
  }
  Object.defineProperty(BarePromise.prototype, "finally", { value: undefined, configurable: true, writable: true });
  return BarePromise as unknown as PromiseConstructor;
}

describe("installPromisePolyfill", () => {
  it("adds allSettled, any, withResolvers and finally where they are missing", async () => {
    const BarePromise = bareConstructor();
    installPromisePolyfill(BarePromise);
    const statics = BarePromise as unknown as Required<{
      allSettled: PromiseConstructor["allSettled"];
      any: PromiseConstructor["any"];
      withResolvers: () => { promise: Promise<number>; resolve: (value: number) => void };
    }>;

    await expect(statics.allSettled([1, BarePromise.reject("no")])).resolves.toEqual([
      { status: "fulfilled", value: 1 },
      { status: "rejected", reason: "no" },
    ]);
    await expect(statics.any([BarePromise.reject("a"), 2])).resolves.toBe(2);
    await expect(statics.any([BarePromise.reject("a"), BarePromise.reject("b")])).rejects.toMatchObject({ errors: ["a", "b"] });
    await expect(statics.any([])).rejects.toMatchObject({ errors: [] });

    const { promise, resolve } = statics.withResolvers();
    resolve(3);
    await expect(promise).resolves.toBe(3);

    const calls: string[] = [];
    await expect(BarePromise.resolve(4).finally(() => calls.push("after value"))).resolves.toBe(4);
    await expect(BarePromise.reject("e").finally(() => calls.push("after failure"))).rejects.toBe("e");
    expect(calls).toEqual(["after value", "after failure"]);
  });

  it("leaves operations that exist alone", () => {
    const { allSettled, any } = Promise;
    installPromisePolyfill();
    expect(Promise.allSettled).toBe(allSettled);
    expect(Promise.any).toBe(any);
  });
});
