// A minimal W3C WebDriver client for WebKitWebDriver driving the real app:
// the driver starts quillvane with --automation and hands out both web views
// (the overlay and the hidden settings window) as window handles.
import { spawn } from 'node:child_process';
import net from 'node:net';
import { appBinary } from './app.js';
import { executableOf, isAlive, processTree } from './processes.js';
import { waitFor, withTimeout } from './wait.js';

export const OVERLAY_URL = 'quillvane://localhost/index.html';
export const SETTINGS_URL = 'quillvane://localhost/#settings';

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${status}: ${value?.error ?? 'error'}: ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.code = value?.error;
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, path, body, { timeout = 30000 } = {}) {
  // The limit covers the whole exchange, reading the body included.
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeout);
  try {
    const response = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: controller.signal,
    });
    const payload = await response.json();
    if (!response.ok) throw new WebDriverError(response.status, payload.value);
    return payload.value;
  } catch (error) {
    if (controller.signal.aborted) throw new Error(`WebDriver ${method} ${path} got no answer within ${timeout} ms`);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

// One WebKitWebDriver process on a free loopback port, started with `env`
// (the sandbox's environment, which the app inherits).
export class Driver {
  static async start(env) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const driver = new Driver(child, port);
    await waitFor(
      async () => {
        if (!driver.running) throw new Error(`WebKitWebDriver ended: ${driver.output}`);
        const status = await request(driver.base, 'GET', '/status', undefined, { timeout: 1000 });
        return status.ready !== undefined;
      },
      { timeout: 10000, interval: 100, message: 'WebKitWebDriver to answer /status' },
    );
    return driver;
  }

  constructor(child, port) {
    this.child = child;
    this.pid = child.pid;
    this.port = port;
    this.base = `http://127.0.0.1:${port}`;
    this.chunks = [];
    child.stdout.on('data', (chunk) => this.chunks.push(chunk));
    child.stderr.on('data', (chunk) => this.chunks.push(chunk));
    this.exitInfo = null;
    this.exited = new Promise((resolve) =>
      child.on('close', (code, signal) => {
        this.exitInfo = { code, signal };
        resolve(this.exitInfo);
      }),
    );
  }

  get running() {
    return this.exitInfo === null;
  }

  // What the driver and the app it started wrote to stdout and stderr.
  get output() {
    return Buffer.concat(this.chunks).toString('utf8');
  }

  request(method, path, body, options) {
    return request(this.base, method, path, body, options);
  }

  // Starts the app (or `binary`, a program that starts it) through the
  // driver. New Session has no time limit of its own, so the harness gives it one.
  async newSession({ timeout = 30000, binary = appBinary() } = {}) {
    const value = await this.request(
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: {
            // The args replace the driver's defaults, so the flag is passed here.
            'webkitgtk:browserOptions': { binary, args: ['--automation'] },
          },
        },
      },
      { timeout },
    );
    return new Session(this, value.sessionId);
  }

  // The app process the driver started (a descendant running `executable`).
  appPid(executable = appBinary()) {
    return processTree(this.pid).find((pid) => pid !== this.pid && executableOf(pid) === executable) ?? null;
  }

  // Ends the driver by its pid.
  async stop() {
    if (!this.running) return;
    this.child.kill('SIGTERM');
    try {
      await withTimeout(this.exited, 5000, `WebKitWebDriver (pid ${this.pid})`);
    } catch {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
    this.current = null;
  }

  command(method, path, body, options) {
    return this.driver.request(method, `/session/${this.id}${path}`, body, options);
  }

  handles() {
    return this.command('GET', '/window/handles');
  }

  async switchTo(handle) {
    if (this.current === handle) return;
    await this.command('POST', '/window', { handle });
    this.current = handle;
  }

  url() {
    return this.command('GET', '/url');
  }

  setScriptTimeout(ms) {
    return this.command('POST', '/timeouts', { script: ms });
  }

  // Runs `script` (a function body; `arguments` holds `args`) in the page of `handle`.
  async execute(handle, script, args = []) {
    await this.switchTo(handle);
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Runs `script` with a completion callback as its last argument.
  async executeAsync(handle, script, args = []) {
    await this.switchTo(handle);
    return this.command('POST', '/execute/async', { script, args });
  }

  // Invokes a shell command from the page of `handle` through the real bridge:
  // {ok: reply} or {error: rejection text}.
  invoke(handle, cmd, args) {
    return this.executeAsync(
      handle,
      `const [cmd, args, done] = arguments;
       window.__QUILLVANE__.invoke(cmd, args === null ? undefined : args).then(
         (value) => done({ ok: value === undefined ? null : value }),
         (error) => done({ error: typeof error === 'string' ? error : String(error && error.message !== undefined ? error.message : error) }));`,
      [cmd, args ?? null],
    );
  }

  // The first element of the page of `handle` that `xpath` finds; its WebDriver id.
  async findElement(handle, xpath) {
    await this.switchTo(handle);
    const reference = await this.command('POST', '/element', { using: 'xpath', value: xpath });
    return Object.values(reference)[0];
  }

  // Clicks an element of the page of `handle` as a user would (its window must be shown).
  async click(handle, elementId) {
    await this.switchTo(handle);
    await this.command('POST', `/element/${elementId}/click`, {});
  }

  // The two pages' window handles, told apart by the URL of their document:
  // {main, settings}. The overlay's URL gains a route ("#/channel", "#/error")
  // as soon as its session client navigates, so any fragment counts.
  async pages({ timeout = 20000 } = {}) {
    let seen = [];
    return waitFor(
      async () => {
        const found = {};
        seen = [];
        for (const handle of await this.handles()) {
          await this.switchTo(handle);
          const url = await this.url();
          seen.push(url);
          if (url === OVERLAY_URL || url.startsWith(`${OVERLAY_URL}#`)) found.main = handle;
          else if (url === SETTINGS_URL) found.settings = handle;
        }
        return found.main && found.settings ? found : undefined;
      },
      { timeout, interval: 200, message: `the overlay and settings pages (URLs seen: ${JSON.stringify(seen)})` },
    );
  }

  // Ends the session; the driver closes the overlay's view, which ends the app.
  async delete() {
    try {
      await this.command('DELETE', '', undefined, { timeout: 10000 });
    } catch {
      // The session may already be gone with the app; the caller ends the processes.
    }
  }
}

async function waitUntilEnded(pids, ms) {
  try {
    await waitFor(() => pids.every((pid) => !isAlive(pid)), { timeout: ms, interval: 100, message: 'the app to end' });
    return true;
  } catch {
    return false;
  }
}

function signal(pids, name) {
  for (const pid of pids) {
    try {
      if (isAlive(pid)) process.kill(pid, name);
    } catch {
      // Already gone.
    }
  }
}

// Ends a run: the session (which closes the overlay's view and so ends the
// app), then SIGTERM, then SIGKILL for whatever of the app's tree is left, and
// only then the driver: the app and its WebKit processes inherit the driver's
// output pipes, and a driver whose pipes stay open never reports its end.
async function endRun(driver, session, appPid) {
  if (session) await session.delete();
  if (appPid) {
    const tree = processTree(appPid);
    if (!(await waitUntilEnded([appPid], 3000))) {
      signal([appPid], 'SIGTERM');
      await waitUntilEnded([appPid], 3000);
    }
    if (!(await waitUntilEnded(tree, 2000))) {
      signal(tree, 'SIGKILL');
      await waitUntilEnded(tree, 3000);
    }
  }
  await withTimeout(driver.stop(), 10000, `WebKitWebDriver (pid ${driver.pid}) to end`).catch(() => {});
}

// Starts a driver and a session in `sandbox`; returns {driver, session, pages, appPid, close()}.
// `binary` is what the driver starts (QUILLVANE_BIN by default), `executable`
// the app's executable it runs (`binary` itself unless that is a wrapper).
export async function startAppWithWebDriver(
  sandbox,
  { env = {}, timeout = 30000, binary = appBinary(), executable = binary } = {},
) {
  const driver = await Driver.start(sandbox.env(env));
  let session = null;
  let appPid = null;
  try {
    session = await driver.newSession({ timeout, binary });
    appPid = await waitFor(() => driver.appPid(executable), { timeout: 5000, message: 'the app process under the driver' });
    const pages = await session.pages();
    return { driver, session, pages, appPid, close: () => endRun(driver, session, appPid) };
  } catch (error) {
    appPid ??= driver.appPid(executable);
    await endRun(driver, session, appPid);
    error.message += `\n--- driver and app output\n${driver.output.slice(-4000)}`;
    throw error;
  }
}
