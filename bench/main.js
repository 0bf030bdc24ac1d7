// Runs the benchmarks named on the command line (all by default) and prints
// their figures. `--repeat N` runs each one N times and then prints, for every
// figure, the median with the minimum and maximum over the runs. A benchmark
// that cannot run prints its error; the others go on.
import path from 'node:path';
import { appBinary } from '../tests/e2e/lib/app.js';
import { measureAssets } from './assets.js';
import { measureCpuAndMemory } from './cpu-memory.js';
import { measureCrashReportingCost } from './crash-reporting.js';
import { measureLatency } from './latency.js';
import { measureStartup } from './startup.js';
import { median, round } from './lib/stats.js';

const BENCHMARKS = {
  // The build folder holds the UI bundle next to the binary, unless named.
  assets: () => measureAssets(process.env.QUILLVANE_BUILD_DIR || path.dirname(appBinary())),
  latency: measureLatency,
  startup: measureStartup,
  'cpu-memory': measureCpuAndMemory,
  'crash-reporting': measureCrashReportingCost,
};

function print(result, heading = result.name) {
  console.log(`\n## ${heading}`);
  for (const [label, value] of Object.entries(result.figures)) console.log(`  ${label}: ${value}`);
  if (result.note) console.log(`  (${result.note})`);
}

// One result per name: each numeric figure as "median (min .. max)" over the runs.
function summarise(runs) {
  const byName = new Map();
  for (const result of runs) {
    if (!byName.has(result.name)) byName.set(result.name, []);
    byName.get(result.name).push(result);
  }
  return [...byName].map(([name, results]) => {
    const figures = {};
    for (const label of Object.keys(results[0].figures)) {
      const values = results.map((r) => r.figures[label]);
      figures[label] = values.every((v) => typeof v === 'number' && !Number.isNaN(v))
        ? `${round(median(values), 3)} (${round(Math.min(...values), 3)} .. ${round(Math.max(...values), 3)})`
        : values.join(' | ');
    }
    return { name, figures };
  });
}

let args = process.argv.slice(2);
let repeat = 1;
const repeatAt = args.indexOf('--repeat');
if (repeatAt !== -1) {
  repeat = Number(args[repeatAt + 1]);
  args = args.filter((_, i) => i !== repeatAt && i !== repeatAt + 1);
  if (!Number.isInteger(repeat) || repeat < 1) {
    console.error('--repeat takes a whole number of runs, 1 or more');
    process.exit(2);
  }
}
const unknown = args.filter((name) => !(name in BENCHMARKS));
if (unknown.length > 0) {
  console.error(`unknown benchmark: ${unknown.join(', ')}; known: ${Object.keys(BENCHMARKS).join(', ')}`);
  process.exit(2);
}

console.log(`Quillvane benchmarks — ${appBinary()} — ${new Date().toISOString()}`);
let failed = 0;
for (const name of args.length > 0 ? args : Object.keys(BENCHMARKS)) {
  const runs = [];
  for (let i = 1; i <= repeat; i += 1) {
    try {
      const results = [await BENCHMARKS[name]()].flat();
      for (const result of results) print(result, repeat > 1 ? `${result.name} — run ${i} of ${repeat}` : result.name);
      runs.push(...results);
    } catch (error) {
      failed += 1;
      console.log(`\n## ${name}${repeat > 1 ? ` — run ${i} of ${repeat}` : ''}: could not be measured\n  ${error.stack ?? error}`);
    }
  }
  if (repeat > 1 && runs.length > 0) {
    for (const result of summarise(runs)) print(result, `${result.name} — median (min .. max) of ${repeat} runs`);
  }
}
process.exit(failed > 0 ? 1 : 0);
