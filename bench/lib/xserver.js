// The X server a program under measure draws on: an Xvfb the bench starts
// itself for each program run. Its CPU is read from the pid it was given,
// never from whatever process names a display number, and every program meets
// an X server in the same state: a long-lived Xvfb's share of painting moves
// between about 5 % and 50 % at 100 ring changes a second with the state its
// memory allocator was left in by earlier clients (see README).
import { spawn } from 'node:child_process';
import { withTimeout } from '../../tests/e2e/lib/wait.js';

const SCREEN = '1280x800x24';

// Starts Xvfb on a free display: {display, pid, stop()}. It writes the display
// number it took to a pipe (-displayfd) once it accepts clients.
export async function startXServer() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on('close', resolve));
  const number = await withTimeout(
    new Promise((resolve, reject) => {
      let text = '';
      child.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      child.on('error', reject);
      child.on('close', (code) => reject(new Error(`Xvfb ended with ${code} before it took a display: ${stderr}`)));
    }),
    10000,
    'Xvfb to take a display',
  ).catch((error) => {
    child.kill('SIGKILL');
    throw error;
  });
  return {
    display: `:${number}`,
    pid: child.pid,
    async stop() {
      child.kill('SIGTERM');
      await withTimeout(exited, 5000, 'Xvfb to end').catch(() => child.kill('SIGKILL'));
    },
  };
}

// Runs `measure(xServer)` with a fresh X server as the display of every
// program started meanwhile (the harness hands process.env to what it starts).
export async function onFreshXServer(measure) {
  const xServer = await startXServer();
  const previous = process.env.DISPLAY;
  process.env.DISPLAY = xServer.display;
  try {
    return await measure(xServer);
  } finally {
    if (previous === undefined) delete process.env.DISPLAY;
    else process.env.DISPLAY = previous;
    await xServer.stop();
  }
}
