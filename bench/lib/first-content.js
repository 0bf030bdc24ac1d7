// When a program's first frame with content reaches its window: the watcher
// (bench/watcher, built with the tests as quillvane-bench-first-content) runs
// on the program's X server from before the program starts and reports the
// first damage after which a mapped top-level window holds content pixels.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { appBinary } from '../../tests/e2e/lib/app.js';
import { withTimeout } from '../../tests/e2e/lib/wait.js';

export function firstContentWatcherBinary() {
  const dir = process.env.QUILLVANE_BUILD_DIR || path.dirname(appBinary());
  const binary = path.resolve(dir, 'quillvane-bench-first-content');
  if (!fs.existsSync(binary)) throw new Error(`no first-content watcher at ${binary}: build the project with its tests`);
  return binary;
}

// "content <window> <width>x<height> <at> <seen>": the X server's time of the
// damage that brought the content and when the watcher had read it, ms since the epoch.
const CONTENT_LINE = /^content (0x[0-9a-f]+) (\d+)x(\d+) (\d+(?:\.\d+)?) (\d+(?:\.\d+)?)$/;

// The X server stamps damage with the machine's monotonic clock, which the
// watcher turns into the wall clock; a stamp after the watcher had read the
// content, or long before, means the server's clock is another one and the
// time is not the screen's.
const MOST_READ_DELAY_MS = 1000;

export function parseContentLine(line) {
  const match = CONTENT_LINE.exec(line);
  if (!match) return null;
  const [, window, width, height, at, seen] = match;
  const result = { window, width: Number(width), height: Number(height), at: Number(at), seen: Number(seen) };
  if (result.at > result.seen + 1 || result.seen - result.at > MOST_READ_DELAY_MS) {
    throw new Error(`the X server's damage time ${result.at} is not the machine's clock (the watcher read it at ${result.seen})`);
  }
  return result;
}

// Starts the watcher on DISPLAY and resolves once it follows the root's
// windows: {content: Promise<{window, width, height, at, seen}>, stop()}.
// `content` rejects when the watcher ends without content.
export async function watchFirstContent() {
  const child = spawn(firstContentWatcherBinary(), [], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on('close', resolve));
  let onReady;
  const ready = new Promise((resolve, reject) => {
    onReady = resolve;
    child.on('error', reject);
    exited.then((code) => reject(new Error(`the first-content watcher ended with ${code} before it was ready: ${stderr}`)));
  });
  const content = new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const lines = stdout.split('\n');
      if (lines.includes('ready')) onReady();
      for (const line of lines) {
        try {
          const found = parseContentLine(line);
          if (found) resolve(found);
        } catch (error) {
          reject(error);
        }
      }
    });
    exited.then((code) => reject(new Error(`the first-content watcher ended with ${code} and no content; what it saw:\n${stderr.slice(-2000)}`)));
  });
  // Not awaited until the run reads it; a rejection before then is not unhandled.
  content.catch(() => {});
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGTERM');
    await withTimeout(exited, 5000, 'the first-content watcher to end').catch(() => child.kill('SIGKILL'));
  };
  await withTimeout(ready, 5000, 'the first-content watcher to follow the windows').catch(async (error) => {
    await stop();
    throw error;
  });
  return { content, stop, describe: () => stderr };
}
