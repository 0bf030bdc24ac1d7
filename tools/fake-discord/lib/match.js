/**
 * Whether `value` has everything `pattern` names: objects match when every key
 * of the pattern matches (extra keys in the value are fine, key order never
 * counts), arrays element by element with equal length, anything else by ===.
 * A function pattern is called as a predicate.
 */
export function matches(value, pattern) {
  if (typeof pattern === 'function') return Boolean(pattern(value));
  if (Array.isArray(pattern)) {
    return Array.isArray(value) && value.length === pattern.length && pattern.every((p, i) => matches(value[i], p));
  }
  if (pattern !== null && typeof pattern === 'object') {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
    return Object.keys(pattern).every((key) => Object.hasOwn(value, key) && matches(value[key], pattern[key]));
  }
  return value === pattern;
}

/** JSON text of a value with object keys sorted, so that equal values give equal texts. */
export function canonicalJson(value) {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}
