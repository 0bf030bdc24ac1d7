// Fills in the standard promise operations an older web view may lack. Imported
// first by the page's entry, before any other module of the page initialises.

type Settled<T> = { status: "fulfilled"; value: T } | { status: "rejected"; reason: unknown };

interface PromiseStatics {
  allSettled?: (values: Iterable<unknown>) => Promise<Settled<unknown>[]>;
  any?: (values: Iterable<unknown>) => Promise<unknown>;
  withResolvers?: () => { promise: Promise<unknown>; resolve: (value: unknown) => void; reject: (reason: unknown) => void };
}

function aggregateError(errors: unknown[]): Error {
  if (typeof AggregateError === "function") return new AggregateError(errors, "All promises were rejected");
  return Object.assign(new Error("All promises were rejected"), { errors });
}

export function installPromisePolyfill(target: PromiseConstructor = Promise): void {
  const statics = target as unknown as PromiseStatics;

  if (typeof target.prototype.finally !== "function") {
    Object.defineProperty(target.prototype, "finally", {
      configurable: true,
      writable: true,
      value<T>(this: Promise<T>, onFinally?: (() => void) | null) {
        if (typeof onFinally !== "function") return this.then(onFinally, onFinally);
        return this.then(
          (value) => target.resolve(onFinally()).then(() => value),
          (reason: unknown) =>
            target.resolve(onFinally()).then(() => {
              throw reason;
            }),
        );
      },
    });
  }

  statics.allSettled ??= (values) =>
    target.all(
      Array.from(values, (value) =>
        target.resolve(value).then(
          (fulfilled): Settled<unknown> => ({ status: "fulfilled", value: fulfilled }),
          (reason: unknown): Settled<unknown> => ({ status: "rejected", reason }),
        ),
      ),
    );

  statics.any ??= (values) =>
    new target((resolve, reject) => {
      const items = Array.from(values);
      const errors: unknown[] = new Array(items.length);
      let pending = items.length;
      if (pending === 0) reject(aggregateError(errors));
      items.forEach((item, index) =>
        target.resolve(item).then(resolve, (reason: unknown) => {
          errors[index] = reason;
          if (--pending === 0) reject(aggregateError(errors));
        }),
      );
    });

  statics.withResolvers ??= () => {
    let resolve!: (value: unknown) => void;
    let reject!: (reason: unknown) => void;
    const promise = new target((resolvePromise, rejectPromise) => {
      resolve = resolvePromise;
      reject = rejectPromise;
    });
    return { promise, resolve, reject };
  };
}

installPromisePolyfill();
