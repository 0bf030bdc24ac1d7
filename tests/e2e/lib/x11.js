// Looking at and acting on X windows with the standard X tools (xdotool,
// xwininfo, xprop, import), plus a window manager and a compositor on demand.
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { sleep, waitFor, withTimeout } from './wait.js';

const execFileAsync = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));

// The system python, which has the GObject bindings (a pyenv shim on PATH may not).
export const PYTHON = process.env.QUILLVANE_E2E_PYTHON || '/usr/bin/python3';

async function run(command, args, { allowFailure = false } = {}) {
  try {
    const { stdout } = await execFileAsync(command, args, { timeout: 15000, maxBuffer: 64 * 1024 * 1024 });
    return stdout;
  } catch (error) {
    if (allowFailure) return null;
    throw new Error(`${command} ${args.join(' ')} failed: ${error.stderr || error.message}`);
  }
}

export const toHex = (id) => `0x${Number(id).toString(16)}`;

function escapeRegex(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Windows whose WM_NAME is exactly `title`; with `pid`, only those whose
// _NET_WM_PID is that process.
export async function findWindows(title, { pid } = {}) {
  const out = await run('xdotool', ['search', '--name', `^${escapeRegex(title)}$`], { allowFailure: true });
  const ids = (out ?? '').split('\n').filter(Boolean).map(Number);
  if (pid === undefined) return ids;
  const owned = [];
  for (const id of ids) {
    const text = await property(id, '_NET_WM_PID');
    const match = text && /= (\d+)/.exec(text);
    if (match && Number(match[1]) === pid) owned.push(id);
  }
  return owned;
}

// Geometry and map state of one window; null when it no longer exists.
export async function windowInfo(id) {
  const out = await run('xwininfo', ['-id', String(id)], { allowFailure: true });
  if (out === null) return null;
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
  const mapState = /Map State:\s+(\w+)/.exec(out)[1];
  return {
    id,
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
    mapState,
    mapped: mapState !== 'IsUnMapped',
  };
}

// The raw `xprop` line of one property, or null when unset.
export async function property(id, name) {
  const out = await run('xprop', ['-id', String(id), name], { allowFailure: true });
  if (out === null || /not found|no such atom/.test(out)) return null;
  return out.trim();
}

// The atoms of _NET_WM_STATE, e.g. ['_NET_WM_STATE_ABOVE'].
export async function netWmState(id) {
  const text = await property(id, '_NET_WM_STATE');
  if (!text || !text.includes('=')) return [];
  return text.split('=')[1].split(',').map((s) => s.trim()).filter(Boolean);
}

// _NET_FRAME_EXTENTS as {left, right, top, bottom} (set by the window manager), or null.
export async function frameExtents(id) {
  const text = await property(id, '_NET_FRAME_EXTENTS');
  if (!text || !text.includes('=')) return null;
  const [left, right, top, bottom] = text.split('=')[1].split(',').map((s) => Number(s.trim()));
  return { left, right, top, bottom };
}

// _MOTIF_WM_HINTS as its five numbers, or null.
export async function motifHints(id) {
  const text = await property(id, '_MOTIF_WM_HINTS');
  if (!text || !text.includes('=')) return null;
  return text.split('=')[1].split(',').map((s) => Number(s.trim()));
}

// Waits for exactly one window titled `title` (of `pid`, when given) whose
// info satisfies `accept`; returns that info.
export async function waitForWindow(title, { pid, accept = () => true, timeout = 20000 } = {}) {
  let seen = [];
  try {
    return await waitFor(
      async () => {
        const ids = await findWindows(title, { pid });
        seen = [];
        for (const id of ids) {
          const info = await windowInfo(id);
          if (info) seen.push(info);
        }
        if (seen.length > 1) throw new Error(`more than one window titled "${title}": ${JSON.stringify(seen)}`);
        return seen.length === 1 && accept(seen[0]) ? seen[0] : undefined;
      },
      { timeout, interval: 150, message: `window "${title}"` },
    );
  } catch (error) {
    throw new Error(`${error.message}; windows seen: ${JSON.stringify(seen)}`);
  }
}

export async function mapState(id) {
  return (await windowInfo(id))?.mapped ?? null;
}

// Moves the pointer to a root position and clicks there.
export async function clickAt(x, y, button = 1) {
  // (mousemove --sync can wait forever under Xvfb; the location is checked instead.)
  await run('xdotool', ['mousemove', String(x), String(y)]);
  await waitFor(async () => (await run('xdotool', ['getmouselocation'])).startsWith(`x:${x} y:${y} `), {
    timeout: 5000,
    message: `the pointer at (${x}, ${y})`,
  });
  await run('xdotool', ['click', String(button)]);
}

// Moves a window; without a window manager the move is carried out as asked.
export async function moveWindow(id, x, y) {
  await run('xdotool', ['windowmove', String(id), String(x), String(y)]);
}

export async function screenshot(file) {
  await run('import', ['-window', 'root', file]);
}

async function x11tool(...args) {
  return (await run(PYTHON, [path.join(here, 'x11tool.py'), ...args.map(String)])).trim();
}

// A close request as a window manager sends it (WM_DELETE_WINDOW), no window manager needed.
export const sendDeleteWindow = (id) => x11tool('delete-window', id);
// The EWMH close request to the window manager, which then asks the window to close.
export const sendNetCloseWindow = (id) => x11tool('net-close-window', id);
export const selectionOwner = async (name) => Number(await x11tool('selection-owner', name));

// A helper process started by the harness, ended by its pid.
export class Helper {
  constructor(name, child) {
    this.name = name;
    this.child = child;
    this.pid = child.pid;
    this.output = [];
    child.stdout?.on('data', (chunk) => this.output.push(chunk));
    child.stderr?.on('data', (chunk) => this.output.push(chunk));
    this.exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
    this.ended = false;
    this.exited.then(() => {
      this.ended = true;
    });
  }

  async stop() {
    if (this.ended) return;
    this.child.kill('SIGTERM');
    try {
      await withTimeout(this.exited, 5000, `${this.name} (pid ${this.pid})`);
    } catch {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}

// Starts openbox and waits until it manages the screen.
export async function startOpenbox() {
  const before = await selectionOwner('WM_S0');
  const child = spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const helper = new Helper('openbox', child);
  await waitFor(async () => {
    if (helper.ended) throw new Error(`openbox ended: ${Buffer.concat(helper.output)}`);
    const owner = await selectionOwner('WM_S0');
    return owner !== 0 && owner !== before;
  }, { timeout: 10000, message: 'openbox to own WM_S0' });
  return helper;
}

// Starts the xcompmgr compositor and waits until it owns the compositing selection.
export async function startXcompmgr() {
  const child = spawn('xcompmgr', [], { stdio: ['ignore', 'pipe', 'pipe'] });
  const helper = new Helper('xcompmgr', child);
  await waitFor(async () => {
    if (helper.ended) throw new Error(`xcompmgr ended: ${Buffer.concat(helper.output)}`);
    return (await selectionOwner('_NET_WM_CM_S0')) !== 0;
  }, { timeout: 10000, message: 'xcompmgr to own _NET_WM_CM_S0' });
  return helper;
}

// A plain window that records the mouse presses it receives (see probe_window.py).
export async function startProbeWindow({ title, x, y, width, height }) {
  const child = spawn(PYTHON, [path.join(here, 'probe_window.py'), title, x, y, width, height].map(String), {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const helper = new Helper('probe window', child);
  helper.presses = [];
  const lines = readline.createInterface({ input: child.stdout });
  const ready = new Promise((resolve) => {
    lines.on('line', (line) => {
      const message = JSON.parse(line);
      if (message.ready) resolve(message.ready);
      if (message.press) helper.presses.push(message.press);
    });
  });
  helper.xid = await withTimeout(
    Promise.race([ready, helper.exited.then(() => Promise.reject(new Error(`probe window ended: ${Buffer.concat(helper.output)}`)))]),
    10000,
    'probe window start',
  );
  await sleep(200);
  return helper;
}

// A probe window reaching 20 px past `window` ({x, y, width, height}) on each
// side, opened below the keep-above overlay: the presses it records are the
// ones that passed through the overlay. It is smaller than the screen, since
// openbox raises an undecorated screen-sized window above keep-above windows.
export function startProbeAround(window, title = 'qv-e2e probe below') {
  return startProbeWindow({ title, x: window.x - 20, y: window.y - 20, width: window.width + 40, height: window.height + 40 });
}

// Whether a press near the bottom left of `window` reaches `probe` below it.
export async function pressPassesThrough(probe, window) {
  const before = probe.presses.length;
  await clickAt(window.x + 30, window.y + window.height - 30);
  await sleep(700);
  return probe.presses.length > before;
}

// The text on the X clipboard, or null when it holds none.
export async function clipboardText() {
  return JSON.parse(await run(PYTHON, [path.join(here, 'clipboard_text.py')]));
}
