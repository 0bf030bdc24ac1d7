// Size of the asset table: every file of the UI bundle, Brotli-compressed as
// the build packs it (best quality, default window). Nothing is added to the app.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { round } from './lib/stats.js';

function filesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? filesUnder(full) : [full];
  });
}

const brotli = (bytes) =>
  zlib.brotliCompressSync(bytes, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
      [zlib.constants.BROTLI_PARAM_LGWIN]: zlib.constants.BROTLI_DEFAULT_WINDOW,
      [zlib.constants.BROTLI_PARAM_MODE]: zlib.constants.BROTLI_MODE_GENERIC,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;

// Byte counts of the data arrays in the generated table, when it is there: a cross-check.
function generatedTableBytes(file) {
  if (!fs.existsSync(file)) return null;
  const text = fs.readFileSync(file, 'utf8');
  let total = 0;
  for (const match of text.matchAll(/const unsigned char kData\d+\[\] = \{([^}]*)\}/g)) {
    total += match[1].split(',').filter((v) => v.trim() !== '').length;
  }
  return total;
}

// Every file of a UI bundle with its raw and packed size, and the sums.
export function measureBundle(distDir) {
  if (!fs.existsSync(distDir)) throw new Error(`no UI bundle at ${distDir}: build the app first`);
  const entries = filesUnder(distDir).map((file) => {
    const bytes = fs.readFileSync(file);
    return { path: `/${path.relative(distDir, file)}`, raw: bytes.length, packed: brotli(bytes) };
  });
  const sum = (list, key) => list.reduce((total, e) => total + e[key], 0);
  return { entries, packed: sum(entries, 'packed'), raw: sum(entries, 'raw'), sum };
}

export async function measureAssets(buildDir) {
  const { entries, packed, raw } = measureBundle(path.join(buildDir, 'ui-dist'));
  const maps = entries.filter((e) => e.path.endsWith('.map'));
  const generated = generatedTableBytes(path.join(buildDir, 'generated', 'embedded_assets.cpp'));
  return {
    name: 'asset table',
    figures: {
      entries: entries.length,
      'packed KiB': round(packed / 1024),
      'raw KiB': round(raw / 1024),
      'ratio packed/raw': round(packed / raw, 3),
      'of which source maps, packed KiB': round(maps.reduce((sum, e) => sum + e.packed, 0) / 1024),
      'generated table data KiB': generated === null ? 'n/a' : round(generated / 1024),
    },
    note: entries
      .sort((a, b) => b.packed - a.packed)
      .map((e) => `${e.path} ${round(e.packed / 1024)} KiB`)
      .join(', '),
  };
}
