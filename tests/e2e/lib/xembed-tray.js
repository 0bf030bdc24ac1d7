// A legacy (XEmbed) system tray for tests: tint2 with nothing but its tray,
// reference icons showing known images beside the app's, and the pixels each
// icon shows on screen.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { waitFor, withTimeout } from './wait.js';
import { Helper, PYTHON, selectionOwner } from './x11.js';

const execFileAsync = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');

// A panel holding only the tray, on an opaque plain background.
const TINT2_CONFIG = `
rounded = 0
border_width = 0
background_color = #203040 100
border_color = #000000 0
panel_items = S
panel_size = 300 32
panel_margin = 0 0
panel_padding = 4 4 4
panel_position = top left horizontal
panel_layer = top
panel_background_id = 1
wm_menu = 0
panel_dock = 0
disable_transparency = 1
systray_padding = 4 4 4
systray_background_id = 0
systray_sort = ascending
systray_icon_size = 24
systray_icon_asb = 100 0 0
`;

// Starts tint2 (it needs a window manager running) and waits until it owns the tray selection.
export async function startTint2() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-tint2-'));
  const config = path.join(folder, 'tint2rc');
  fs.writeFileSync(config, TINT2_CONFIG);
  const helper = new Helper('tint2', spawn('tint2', ['-c', config], { stdio: ['ignore', 'pipe', 'pipe'] }));
  helper.exited.then(() => fs.rmSync(folder, { recursive: true, force: true }));
  await waitFor(async () => {
    if (helper.ended) throw new Error(`tint2 ended: ${Buffer.concat(helper.output)}`);
    return (await selectionOwner('_NET_SYSTEM_TRAY_S0')) !== 0;
  }, { timeout: 10000, message: 'tint2 to own _NET_SYSTEM_TRAY_S0' });
  return helper;
}

// Tray icons named by their WM_CLASS (`name` → image file), embedded in the tray.
export async function startReferenceIcons(files) {
  const pairs = Object.entries(files).map(([name, file]) => `${name}=${file}`);
  const child = spawn(PYTHON, [path.join(here, 'reference_tray_icons.py'), ...pairs], { stdio: ['pipe', 'pipe', 'pipe'] });
  const helper = new Helper('reference tray icons', child);
  const ready = new Promise((resolve) => {
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      if (JSON.parse(line).ready) resolve();
    });
  });
  await withTimeout(
    Promise.race([ready, helper.exited.then(() => Promise.reject(new Error(`reference icons ended: ${Buffer.concat(helper.output)}`)))]),
    10000,
    'reference tray icons',
  );
  return helper;
}

// The windows whose WM_CLASS is `name` twice (as a tray icon's name sets
// it), with their absolute geometry.
export async function windowsOfClass(name) {
  const { stdout } = await execFileAsync('xwininfo', ['-root', '-tree'], { maxBuffer: 16 * 1024 * 1024 });
  const found = [];
  for (const line of stdout.split('\n')) {
    const match = /^\s*(0x[0-9a-f]+) .*: \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(line);
    if (match && match[2] === name && match[3] === name) {
      const [, id, , , width, height, x, y] = match;
      found.push({ id, width: Number(width), height: Number(height), x: Number(x), y: Number(y) });
    }
  }
  return found;
}

// The RGB pixels the screen shows where `icon` lies.
export async function screenPixels({ x, y, width, height }) {
  const { stdout } = await execFileAsync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: 16 * 1024 * 1024,
  });
  return stdout;
}

// The PNG of the `size`-pixel entry of one of the app's tray ICO files, read
// from the generated source that compiles them in (`array`: "kUnpinnedIco" or "kPinnedIco").
export function trayIcoPng(array, size) {
  const source = fs.readFileSync(path.join(root, 'host/src/tray/tray_ico_data.cpp'), 'utf8');
  const match = new RegExp(`${array}\\[\\d+\\] = \\{([^}]*)\\}`).exec(source);
  if (!match) throw new Error(`${array} not found in tray_ico_data.cpp`);
  const ico = Buffer.from(match[1].split(',').map((n) => n.trim()).filter(Boolean).map(Number));
  const count = ico.readUInt16LE(4);
  for (let i = 0; i < count; i++) {
    const entry = 6 + i * 16;
    if ((ico[entry] || 256) === size) {
      const length = ico.readUInt32LE(entry + 8);
      const offset = ico.readUInt32LE(entry + 12);
      return ico.subarray(offset, offset + length);
    }
  }
  throw new Error(`${array} has no ${size}-pixel entry`);
}
