// Starting the real quillvane binary and watching it end.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { withTimeout } from './wait.js';

export function appBinary() {
  const bin = process.env.QUILLVANE_BIN;
  if (!bin) throw new Error('QUILLVANE_BIN is not set: point it at the built quillvane executable');
  const absolute = path.resolve(bin);
  if (!fs.existsSync(absolute)) throw new Error(`QUILLVANE_BIN does not exist: ${absolute}`);
  return absolute;
}

// A running app process with its captured output. `exited` resolves with
// {code, signal} once the process has ended.
export class AppProcess {
  constructor(child) {
    this.child = child;
    this.pid = child.pid;
    this.stdoutChunks = [];
    this.stderrChunks = [];
    child.stdout.on('data', (chunk) => this.stdoutChunks.push(chunk));
    child.stderr.on('data', (chunk) => this.stderrChunks.push(chunk));
    this.exitInfo = null;
    this.exited = new Promise((resolve, reject) => {
      child.on('error', reject);
      // 'close' comes after the output streams are drained.
      child.on('close', (code, signal) => {
        this.exitInfo = { code, signal };
        resolve(this.exitInfo);
      });
    });
  }

  get stdout() {
    return Buffer.concat(this.stdoutChunks).toString('utf8');
  }

  get stderr() {
    return Buffer.concat(this.stderrChunks).toString('utf8');
  }

  get running() {
    return this.exitInfo === null;
  }

  waitForExit(timeout = 15000) {
    return withTimeout(this.exited, timeout, `exit of quillvane (pid ${this.pid})`);
  }

  // Sends `signal` and waits for the end.
  async stop(signal = 'SIGTERM', timeout = 15000) {
    if (!this.running) return this.exitInfo;
    this.child.kill(signal);
    return this.waitForExit(timeout);
  }

  // Ends the process however it is doing; for cleanup after a failed test.
  async kill() {
    if (!this.running) return;
    try {
      await this.stop('SIGTERM', 5000);
    } catch {
      this.child.kill('SIGKILL');
      await this.exited.catch(() => {});
    }
  }

  describe() {
    return `exit ${JSON.stringify(this.exitInfo)}\n--- stdout\n${this.stdout}\n--- stderr\n${this.stderr}`;
  }
}

// Starts quillvane in `sandbox` with extra environment (`undefined` removes a
// variable, e.g. {DISPLAY: undefined}), arguments and working directory.
export function startApp(sandbox, { env = {}, args = [], cwd = sandbox.root } = {}) {
  const child = spawn(appBinary(), args, {
    cwd,
    env: sandbox.env(env),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new AppProcess(child);
}
