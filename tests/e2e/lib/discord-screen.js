// Pixels of the X screen as the compositor shows it (`import -window root`),
// cropped to a window, for checks of what the overlay actually paints.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { promisify } from 'node:util';
import { GREY_PIXEL } from './discord-overlay.js';
import { waitFor } from './wait.js';

const execFileAsync = promisify(execFile);

// Parses a binary PPM (P6, maxval 255): {width, height, data}.
export function parsePpm(buffer) {
  let offset = 0;
  const fields = [];
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(buffer[offset]))) offset += 1;
    if (buffer[offset] === 0x23) {
      while (buffer[offset] !== 0x0a) offset += 1;
      continue;
    }
    const start = offset;
    while (!/\s/.test(String.fromCharCode(buffer[offset]))) offset += 1;
    fields.push(buffer.toString('latin1', start, offset));
  }
  offset += 1; // the single blank after maxval
  const [magic, width, height, maxval] = [fields[0], Number(fields[1]), Number(fields[2]), Number(fields[3])];
  if (magic !== 'P6' || maxval !== 255) throw new Error(`not an 8-bit binary PPM: ${fields.join(' ')}`);
  const data = buffer.subarray(offset, offset + width * height * 3);
  if (data.length !== width * height * 3) throw new Error('truncated PPM');
  return { width, height, data };
}

export const hex = ([r, g, b]) => `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;

// The part of the screen a window covers: pixel(x, y) in window coordinates as "#rrggbb".
export class WindowShot {
  constructor(image, window) {
    this.image = image;
    this.window = window;
  }

  pixel(x, y) {
    const sx = this.window.x + Math.floor(x);
    const sy = this.window.y + Math.floor(y);
    if (sx < 0 || sy < 0 || sx >= this.image.width || sy >= this.image.height) throw new Error(`(${x}, ${y}) is off the screen`);
    const i = (sy * this.image.width + sx) * 3;
    return hex(this.image.data.subarray(i, i + 3));
  }

  // Runs of consecutive pixels of `color` down the window column `x`: [{from, to}].
  runsDownColumn(x, color) {
    const runs = [];
    let open = null;
    for (let y = 0; y < this.window.height; y += 1) {
      const match = this.pixel(x, y) === color;
      if (match && open === null) open = { from: y, to: y };
      else if (match) open.to = y;
      else if (open !== null) {
        runs.push(open);
        open = null;
      }
    }
    if (open !== null) runs.push(open);
    return runs;
  }

  // Writes the window's part of the screen as a PPM, for a look after a failure.
  save(file) {
    const { x, y, width, height } = this.window;
    const rows = [];
    for (let row = 0; row < height; row += 1) {
      const start = ((y + row) * this.image.width + x) * 3;
      rows.push(this.image.data.subarray(start, start + width * 3));
    }
    fs.writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), ...rows]));
    return file;
  }
}

// Captures the whole screen and keeps the part `window` ({x, y, width, height}) covers.
export async function shootWindow(window) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-shot-'));
  const file = path.join(dir, 'root.ppm');
  try {
    await execFileAsync('import', ['-window', 'root', '-depth', '8', `ppm:${file}`], { timeout: 15000 });
    return new WindowShot(parsePpm(fs.readFileSync(file)), window);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Shoots `window` until `accept` takes what `look(shot)` sees; returns that.
// On a timeout the error tells what was seen last and where the last shot
// was saved (`file` in the temporary folder).
export async function waitForScreen(window, look, accept, { file, message, interval = 300, timeout = 10000 }) {
  let shot;
  let seen;
  try {
    await waitFor(
      async () => {
        shot = await shootWindow(window);
        seen = look(shot);
        return accept(seen);
      },
      { timeout, interval, message },
    );
  } catch (error) {
    error.message += `; saw ${JSON.stringify(seen)}; screen part saved to ${shot?.save(path.join(os.tmpdir(), file))}`;
    throw error;
  }
  return seen;
}

// Where a ring's 2 px band is solid: the middle of each of its four sides
// (`ring` as the overlay's rows give it, in window coordinates).
export const ringSamples = ({ left, top, width, height }) => [
  [left + 1, top + height / 2],
  [left + width - 2, top + height / 2],
  [left + width / 2, top + 1],
  [left + width / 2, top + height - 2],
];

// Waits until the screen shows one silent ring per row of `rows`, in the
// column through the rings' left sides; saves the screen part to `file`
// in the temporary folder when it does not.
export async function waitForGreyRings(window, rows, file, { timeout } = {}) {
  const column = rows[0].ring.left + 1;
  assert.ok(rows.every((row) => row.ring.left === rows[0].ring.left), 'the rings line up');
  const runs = await waitForScreen(
    window,
    (shot) => shot.runsDownColumn(column, GREY_PIXEL),
    (seen) => seen.length === rows.length,
    { file, message: `${rows.length} grey rings on screen`, timeout },
  );
  rows.forEach((row, index) => {
    const middle = row.ring.top + row.ring.height / 2;
    assert.ok(runs[index].from <= middle && middle <= runs[index].to, `ring ${index} is at its row`);
  });
}
