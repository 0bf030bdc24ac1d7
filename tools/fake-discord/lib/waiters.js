/** The rejection of a wait whose time ran out. */
export class WaitTimeout extends Error {}

/**
 * Promises that settle when some recorded state first satisfies a check.
 * The owner calls notify() after each change; a check is also tried at once,
 * so something that already happened is found without a race.
 */
export class Waiters {
  #pending = new Set();

  /** Resolves with the first result of check() that is not undefined. */
  wait(check, { timeout = 5000, what = 'a condition' } = {}) {
    if (!Number.isFinite(timeout) || timeout < 0) return Promise.reject(new TypeError('timeout must be a number of milliseconds'));
    const found = check();
    if (found !== undefined) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const entry = { check, resolve, reject, timer: null };
      entry.timer = setTimeout(() => {
        this.#pending.delete(entry);
        reject(new WaitTimeout(`timed out after ${timeout} ms waiting for ${what}`));
      }, timeout);
      this.#pending.add(entry);
    });
  }

  notify() {
    for (const entry of this.#pending) {
      let found;
      try {
        found = entry.check();
      } catch (error) {
        this.#settle(entry);
        entry.reject(error);
        continue;
      }
      if (found !== undefined) {
        this.#settle(entry);
        entry.resolve(found);
      }
    }
  }

  cancelAll(reason) {
    for (const entry of this.#pending) {
      this.#settle(entry);
      entry.reject(new Error(reason));
    }
  }

  #settle(entry) {
    clearTimeout(entry.timer);
    this.#pending.delete(entry);
  }
}
