// Whole numbers that tune a test run from the environment (counts, seeds).

// The variable's value, or `fallback` when unset; anything else is refused so
// that a typo does not silently run the default.
export function numberFromEnv(name, fallback) {
  const text = process.env[name];
  if (text === undefined || text === '') return fallback;
  if (!/^\d+$/.test(text)) throw new Error(`${name} must be a whole number, not ${JSON.stringify(text)}`);
  return Number(text);
}
