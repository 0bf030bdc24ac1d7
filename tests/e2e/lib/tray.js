// A StatusNotifierWatcher for the test (tray_watcher.py) that receives the
// app's tray item and reads and clicks its D-Bus menu.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { waitFor, withTimeout } from './wait.js';
import { PYTHON } from './x11.js';

const here = path.dirname(fileURLToPath(import.meta.url));

// Flattens a dbusmenu layout into its visible top-level entries:
// {id, label} for items, {id, separator: true} for separators.
export function menuEntries(layout) {
  return layout
    .filter((entry) => entry.properties.visible !== false)
    .map((entry) =>
      entry.properties.type === 'separator'
        ? { id: entry.id, separator: true }
        : { id: entry.id, label: entry.properties.label, enabled: entry.properties.enabled !== false },
    );
}

export class TrayWatcher {
  // `loseFirstRegistration`: the watcher leaves the first registration call
  // unanswered and unrecorded.
  static async start({ loseFirstRegistration = false } = {}) {
    const args = [path.join(here, 'tray_watcher.py'), ...(loseFirstRegistration ? ['--lose-first-registration'] : [])];
    const child = spawn(PYTHON, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const watcher = new TrayWatcher(child);
    await withTimeout(watcher.ready, 10000, 'the test StatusNotifierWatcher');
    return watcher;
  }

  constructor(child) {
    this.child = child;
    this.pid = child.pid;
    this.registrations = [];
    this.pending = new Map();
    this.nextId = 1;
    this.errors = [];
    child.stderr.on('data', (chunk) => this.errors.push(chunk));
    this.exited = new Promise((resolve) => child.on('close', resolve));
    this.ready = new Promise((resolve, reject) => {
      this.exited.then(() => reject(new Error(`tray watcher ended: ${Buffer.concat(this.errors)}`)));
      readline.createInterface({ input: child.stdout }).on('line', (line) => {
        const message = JSON.parse(line);
        if (message.ready) resolve();
        else if (message.fatal) reject(new Error(message.fatal));
        else if (message.registered) this.registrations.push(message.registered);
        else if (this.pending.has(message.id)) {
          const { resolve: done, reject: fail } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if ('error' in message) fail(new Error(`tray watcher: ${message.error}`));
          else done(message.ok);
        }
      });
    });
  }

  request(op, args = {}) {
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
    this.child.stdin.write(`${JSON.stringify({ id, op, ...args })}\n`);
    return withTimeout(answer, 15000, `tray watcher request ${op}`);
  }

  waitForItem(timeout = 15000) {
    return waitFor(() => this.registrations[0], { timeout, message: 'the app to register its tray item' });
  }

  properties() {
    return this.request('properties');
  }

  async entries() {
    return menuEntries(await this.request('layout'));
  }

  // Sends "clicked" to the visible item labelled `label`.
  async click(label) {
    const entry = (await this.entries()).find((e) => e.label === label);
    if (!entry) throw new Error(`no menu item labelled ${JSON.stringify(label)}`);
    await this.request('event', { menuId: entry.id, name: 'clicked' });
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.stdin.end();
    try {
      await withTimeout(this.exited, 5000, 'tray watcher exit');
    } catch {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}
