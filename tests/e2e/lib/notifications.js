// The test's desktop notification service (notification_service.py) on the
// session bus: it owns org.freedesktop.Notifications and records what the app sends.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { withTimeout } from './wait.js';
import { PYTHON } from './x11.js';

const here = path.dirname(fileURLToPath(import.meta.url));

export class NotificationService {
  // `silent`: the service records every notification and never answers, as a hung one does.
  static async start({ silent = false } = {}) {
    const args = [path.join(here, 'notification_service.py'), ...(silent ? ['--silent'] : [])];
    const service = new NotificationService(spawn(PYTHON, args, { stdio: ['pipe', 'pipe', 'pipe'] }));
    await withTimeout(service.ready, 10000, 'the test notification service');
    return service;
  }

  constructor(child) {
    this.child = child;
    // Every Notify call, in order: {app_name, replaces_id, summary, body, app_icon, expire_timeout, id}.
    this.received = [];
    // The name of every method call, in order (GetCapabilities, Notify, ...).
    this.calls = [];
    this.errors = [];
    child.stderr.on('data', (chunk) => this.errors.push(chunk));
    this.exited = new Promise((resolve) => child.on('close', resolve));
    this.ready = new Promise((resolve, reject) => {
      this.exited.then(() => reject(new Error(`notification service ended: ${Buffer.concat(this.errors)}`)));
      readline.createInterface({ input: child.stdout }).on('line', (line) => {
        const message = JSON.parse(line);
        if (message.ready) resolve();
        else if (message.fatal) reject(new Error(message.fatal));
        else if (message.call) this.calls.push(message.call);
        else if (message.notify) this.received.push(message.notify);
      });
    });
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.stdin.end();
    try {
      await withTimeout(this.exited, 5000, 'notification service exit');
    } catch {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}
