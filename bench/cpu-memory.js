// CPU and memory of the whole app process tree (the shell and its WebKit
// processes) plus the X server's share, with a 25-member channel: idle, then
// while the channel speaks at 100 events per second. The two-view reference
// program is measured the same way in the same run.
import { startApp } from '../tests/e2e/lib/app.js';
import { sleep } from '../tests/e2e/lib/wait.js';
import { CLOCK_TICKS_PER_SECOND, cpuPercent, processCpuTicks, treeCpuTicks, treePss, xServerPid } from './lib/proc-tree.js';
import { startReference } from './lib/reference.js';
import { freshHome, startScene, waitForFollowedChannel } from './lib/scene.js';
import { EVENTS_PER_SECOND, speakFor } from './lib/speaking.js';
import { round } from './lib/stats.js';

const CHANNEL_SIZE = 25;
const SETTLE_MS = 10000;
const IDLE_MS = 60000;
const SPEAKING_MS = 20000;
const REFERENCE_SETTLE_MS = 10000;
const REFERENCE_IDLE_MS = 20000;

// CPU over `phase()`: the tree of `pid` and the X server, as % of one core.
async function cpuOver(pid, xPid, phase) {
  const before = treeCpuTicks(pid);
  const xBefore = xPid === null ? 0 : processCpuTicks(xPid);
  const start = performance.now();
  const extra = await phase();
  const seconds = (performance.now() - start) / 1000;
  const tree = cpuPercent(before, treeCpuTicks(pid), seconds);
  const xPercent = xPid === null ? NaN : (100 * (processCpuTicks(xPid) - xBefore)) / CLOCK_TICKS_PER_SECOND / seconds;
  return { ...tree, xPercent, total: tree.percent + (Number.isNaN(xPercent) ? 0 : xPercent), seconds, extra };
}

const describeTop = (perProcess, key, unit, digits) =>
  [...perProcess]
    .sort((a, b) => b[key] - a[key])
    .filter((p) => p[key] > 0)
    .map((p) => `${p.name} ${round(p[key], digits)}${unit}`)
    .join(', ');

const mib = (kib) => round(kib / 1024);

async function measureReference(xPid) {
  const sandbox = freshHome('reference');
  const reference = startReference(sandbox, 2);
  try {
    await sleep(REFERENCE_SETTLE_MS);
    const idle = await cpuOver(reference.pid, xPid, () => sleep(REFERENCE_IDLE_MS));
    const memory = treePss(reference.pid);
    if (!reference.running) throw new Error(`the reference program ended: ${reference.describe()}`);
    return { idle, memory };
  } finally {
    await reference.stop();
    sandbox.remove();
  }
}

// The floor of the speaking figure: the two-view reference whose page changes
// a ring EVENTS_PER_SECOND times a second from its own timer.
async function measureReferenceRings(xPid) {
  const sandbox = freshHome('reference-rings');
  const reference = startReference(sandbox, 2, { ringChanges: EVENTS_PER_SECOND });
  try {
    await sleep(REFERENCE_SETTLE_MS);
    const busy = await cpuOver(reference.pid, xPid, () => sleep(SPEAKING_MS));
    if (!reference.running) throw new Error(`the reference program ended: ${reference.describe()}`);
    return busy;
  } finally {
    await reference.stop();
    sandbox.remove();
  }
}

export async function measureCpuAndMemory() {
  const xPid = xServerPid();
  const scene = await startScene(CHANNEL_SIZE);
  const sandbox = freshHome('cpu');
  const app = startApp(sandbox);
  let idle;
  let busy;
  let memoryIdle;
  let memoryBusy;
  try {
    const connection = await waitForFollowedChannel(scene.discord, app.pid);
    await sleep(SETTLE_MS);
    idle = await cpuOver(app.pid, xPid, () => sleep(IDLE_MS));
    memoryIdle = treePss(app.pid);
    busy = await cpuOver(app.pid, xPid, () => speakFor(scene.discord, scene.members, connection, { ms: SPEAKING_MS }));
    memoryBusy = treePss(app.pid);
    if (!app.running) throw new Error(`the app ended during the run: ${app.describe()}`);
  } finally {
    await app.kill();
    await scene.close();
    sandbox.remove();
  }
  const reference = await measureReference(xPid);
  const referenceRings = await measureReferenceRings(xPid);

  const x = (value) => (Number.isNaN(value) ? 'n/a' : round(value, 2));
  return [
    {
      name: `CPU, ${CHANNEL_SIZE}-member channel (% of one core: whole process tree + X server)`,
      figures: {
        'idle %': round(idle.total, 3),
        [`speaking ${EVENTS_PER_SECOND}/s %`]: round(busy.total, 2),
        'idle, of which X server %': x(idle.xPercent),
        'speaking, of which X server %': x(busy.xPercent),
        'reference (two views) idle %': round(reference.idle.total, 3),
        [`reference (two views) changing rings ${EVENTS_PER_SECOND}/s %`]: round(referenceRings.total, 2),
        'events sent': busy.extra.sent,
        'events delivered to the app': busy.extra.delivered,
      },
      note: `idle ${round(idle.seconds, 1)} s after ${SETTLE_MS / 1000} s of settling: ${describeTop(idle.perProcess, 'percent', '%', 2) || 'no process used a clock tick'}; speaking ${round(busy.seconds, 1)} s: ${describeTop(busy.perProcess, 'percent', '%', 2)}; X server ${xPid === null ? 'not found' : `pid ${xPid}`}; reference changing rings: ${describeTop(referenceRings.perProcess, 'percent', '%', 2)}`,
    },
    {
      name: 'memory, whole process tree (PSS), against the two-view reference',
      figures: {
        'idle MiB': mib(memoryIdle.totalKiB),
        'idle anonymous MiB': mib(memoryIdle.anonKiB),
        'idle file-backed MiB': mib(memoryIdle.fileKiB),
        'idle shared memory MiB': mib(memoryIdle.shmemKiB),
        'after speaking MiB': mib(memoryBusy.totalKiB),
        'reference MiB': mib(reference.memory.totalKiB),
        'reference anonymous MiB': mib(reference.memory.anonKiB),
        'reference file-backed MiB': mib(reference.memory.fileKiB),
        'ratio app idle / reference': round(memoryIdle.totalKiB / reference.memory.totalKiB, 3),
        processes: memoryIdle.perProcess.length,
      },
      note: `app idle: ${describeTop(memoryIdle.perProcess.map((p) => ({ ...p, mib: p.pssKiB / 1024 })), 'mib', ' MiB', 1)}; reference: ${describeTop(reference.memory.perProcess.map((p) => ({ ...p, mib: p.pssKiB / 1024 })), 'mib', ' MiB', 1)}`,
    },
  ];
}
