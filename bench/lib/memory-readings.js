// The tree's memory read once a second over the last seconds of a phase, and
// summed up by the median reading: one reading can land on a burst (a JIT
// tier-up, a garbage collection's peak) and stand several MiB off the rest.
import { sleep } from '../../tests/e2e/lib/wait.js';
import { median } from './stats.js';
import { treePss } from './proc-tree.js';

export const READING_EVERY_MS = 1000;
// Readings cover this much of the end of a phase.
export const READINGS_OVER_MS = 10000;

// Runs `phase(ms)` for `phaseMs` and reads the memory of the tree of `pid`
// every READING_EVERY_MS over its last READINGS_OVER_MS (the first reading
// READINGS_OVER_MS before its end). Returns {result, memory}, `result` being
// what `phase` returned and `memory` as summarise() gives it.
export async function withMemoryReadings(pid, phaseMs, phase) {
  const readings = [];
  const start = performance.now();
  const read = async () => {
    for (let at = Math.max(0, phaseMs - READINGS_OVER_MS); at < phaseMs; at += READING_EVERY_MS) {
      await sleep(Math.max(0, at - (performance.now() - start)));
      readings.push(treePss(pid));
    }
  };
  const [result] = await Promise.all([phase(phaseMs), read()]);
  return { result, memory: summarise(readings) };
}

// The medians of the readings' anonymous, shared-memory and file-backed PSS
// (KiB), the lowest and highest anonymous reading, their count, and the
// per-process shares of the reading at the anonymous median's rank (the lower
// of the two middle ones for an even count).
export function summarise(readings) {
  if (readings.length === 0) throw new Error('no memory reading was taken');
  const anon = readings.map((r) => r.anonKiB);
  const byAnon = [...readings].sort((a, b) => a.anonKiB - b.anonKiB);
  return {
    anonKiB: median(anon),
    anonMinKiB: Math.min(...anon),
    anonMaxKiB: Math.max(...anon),
    shmemKiB: median(readings.map((r) => r.shmemKiB)),
    fileKiB: median(readings.map((r) => r.fileKiB)),
    readings: readings.length,
    perProcess: byAnon[Math.floor((byAnon.length - 1) / 2)].perProcess,
  };
}
