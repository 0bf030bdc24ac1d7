// Runs the benchmarks named on the command line (all by default) and prints
// their figures. A benchmark that cannot run prints its error; the others go on.
import path from 'node:path';
import { appBinary } from '../tests/e2e/lib/app.js';
import { measureAssets } from './assets.js';
import { measureCpuAndMemory } from './cpu-memory.js';
import { measureLatency } from './latency.js';
import { measureStartup } from './startup.js';

const BENCHMARKS = {
  // The build folder holds the UI bundle next to the binary, unless named.
  assets: () => measureAssets(process.env.QUILLVANE_BUILD_DIR || path.dirname(appBinary())),
  latency: measureLatency,
  startup: measureStartup,
  'cpu-memory': measureCpuAndMemory,
};

function print(result) {
  console.log(`\n## ${result.name}`);
  for (const [label, value] of Object.entries(result.figures)) console.log(`  ${label}: ${value}`);
  if (result.note) console.log(`  (${result.note})`);
}

const names = process.argv.slice(2);
const unknown = names.filter((name) => !(name in BENCHMARKS));
if (unknown.length > 0) {
  console.error(`unknown benchmark: ${unknown.join(', ')}; known: ${Object.keys(BENCHMARKS).join(', ')}`);
  process.exit(2);
}

console.log(`Quillvane benchmarks — ${appBinary()} — ${new Date().toISOString()}`);
let failed = 0;
for (const name of names.length > 0 ? names : Object.keys(BENCHMARKS)) {
  try {
    const results = await BENCHMARKS[name]();
    for (const result of [results].flat()) print(result);
  } catch (error) {
    failed += 1;
    console.log(`\n## ${name}: could not be measured\n  ${error.stack ?? error}`);
  }
}
process.exit(failed > 0 ? 1 : 0);
