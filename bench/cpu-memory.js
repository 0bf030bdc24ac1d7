// CPU and memory of the whole app process tree (the shell and its WebKit
// processes) plus its X server's share, with a 25-member channel: idle from
// 10 s after sign-in with every outside service answering, then while the
// channel speaks at 2, 10 and 100 events per second. The app without a
// crash-report address, the build with one (telemetry on, as a release ships)
// and the two-view reference program take turns in each run, each on an X
// server of its own. The reference serving the React floor of the app at rest
// (its overlay listing the channel in the first view, its settings page in
// the hidden second, each page's content as the app shows it rendered by
// React alone) is measured idle beside them: how much of the app's idle
// memory and CPU that content through React costs on this stack.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { AppProcess, appBinary } from '../tests/e2e/lib/app.js';
import { commandName, processTree } from '../tests/e2e/lib/processes.js';
import { sleep } from '../tests/e2e/lib/wait.js';
import { crashReportingBinary } from './crash-reporting.js';
import { appAtRest } from './lib/overlay-copy.js';
import { READING_EVERY_MS, READINGS_OVER_MS, withMemoryReadings } from './lib/memory-readings.js';
import {
  cpuPercent,
  followThreadRunTimes,
  loadAverages,
  machineBusyTicks,
  processCpuTicks,
  ticksPercent,
  treeCpuTicks,
} from './lib/proc-tree.js';
import { makeReactFloor } from './lib/react-floor.js';
import { startReference } from './lib/reference.js';
import { freshHome, startScene, waitForFollowedChannel } from './lib/scene.js';
import { describeRequests, startServices } from './lib/services.js';
import { speakFor } from './lib/speaking.js';
import { round } from './lib/stats.js';
import { onFreshXServer } from './lib/xserver.js';

const CHANNEL_SIZE = 25;
const SETTLE_MS = 10000;
const IDLE_MS = 60000;
const RATES = [2, 10, 100];
// The speaking load lights and then dims each of the channel's other members
// in turn, and the reference's page its 24 member rows likewise: a cycle of
// 48 changes, of which those of the members on screen cost a frame. The app's
// cycle starts with its phase and the reference's whenever its page loaded,
// so a phase that held part of a cycle gave them different shares of changes
// on screen (at 2/s a 20 s phase held 40 of the 48: 24 on screen for the app,
// anywhere from 20 to 28 for the reference). Each phase lasts whole cycles at
// every rate.
const CYCLE_CHANGES = 2 * (CHANNEL_SIZE - 1);
const RATE_MS = (CYCLE_CHANGES * 1000) / RATES[0];
if (RATES.some((perSecond) => ((RATE_MS * perSecond) / 1000) % CYCLE_CHANGES !== 0)) {
  throw new Error(`a ${RATE_MS} ms speaking phase does not hold whole cycles of ${CYCLE_CHANGES} changes at every rate`);
}
// Memory is read once a second over the last READINGS_OVER_MS of the idle
// phase and of the highest rate's phase, while their CPU is measured; each
// figure is the median reading.
const READINGS = READINGS_OVER_MS / READING_EVERY_MS;
const BUSY_READINGS_FROM_S = (RATE_MS - READINGS_OVER_MS) / 1000;
const THREAD_READING_EVERY_MS = 1000;

// CPU over `phase()`: the tree of `pid` and the X server `xPid`, as % of one
// core. `elsewhere`: what the rest of the machine used meanwhile (everything
// but the tree, its X server and this process, which plays the fake services
// and sends the load): on a shared machine other programs contend for its
// caches and cores, and a ratio is only as good as the likeness of its phases.
// An idle phase (`idle`) also gets `runTime`: the same from the threads'
// exact run times, read every THREAD_READING_EVERY_MS (a quiet minute is a
// few clock ticks); busy phases are spared the readings.
async function cpuOver(pid, xPid, phase, { idle = false } = {}) {
  const threads = idle ? followThreadRunTimes(() => [...processTree(pid), xPid]) : null;
  const following = idle ? setInterval(threads.sample, THREAD_READING_EVERY_MS) : null;
  const before = treeCpuTicks(pid);
  const xBefore = processCpuTicks(xPid);
  const machineBefore = machineBusyTicks();
  const ownBefore = process.cpuUsage();
  const start = performance.now();
  const extra = await phase().finally(() => clearInterval(following));
  const seconds = (performance.now() - start) / 1000;
  const own = process.cpuUsage(ownBefore);
  const machinePercent = ticksPercent(machineBusyTicks() - machineBefore, seconds);
  const tree = cpuPercent(before, treeCpuTicks(pid), seconds);
  const xPercent = ticksPercent(processCpuTicks(xPid) - xBefore, seconds);
  const runTime = threads?.finish(seconds);
  const ownPercent = (own.user + own.system) / 10000 / seconds;
  const elsewhere = Math.max(0, machinePercent - tree.percent - xPercent - ownPercent);
  return { ...tree, xPercent, total: tree.percent + xPercent, runTime, elsewhere, seconds, extra };
}

const describeTop = (perProcess, key, unit, digits) =>
  [...perProcess]
    .sort((a, b) => b[key] - a[key])
    .filter((p) => p[key] > 0)
    .map((p) => `${p.name} ${round(p[key], digits)}${unit}`)
    .join(', ');

const mib = (kib) => round(kib / 1024);

// What the rest of the machine used during each measured phase of the
// programs compared at each rate.
function describeElsewhere(plain, crash, reference) {
  const phases = (run) => [`idle ${round(run.idle.elsewhere, 1)}`, ...RATES.map((r) => `${r}/s ${round(run.speaking[r].elsewhere, 1)}`)].join(', ');
  const shellFed = RATES.map((r) => `${r}/s ${round(reference.fromShell[r].elsewhere, 1)}`).join(', ');
  return `app ${phases(plain)}; with crash reporting ${phases(crash)}; reference ${phases(reference)}; reference with changes from its shell ${shellFed}`;
}

// A run whose web process ended (a program's own process lives on without it)
// measured an empty window: refuse its figures.
function checkWebProcess(pid, what) {
  if (!processTree(pid).some((p) => commandName(p) === 'WebKitWebProces')) {
    throw new Error(`the web process of ${what} ended during the run`);
  }
}
const anonByProcess = (memory) => describeTop(memory.perProcess.map((p) => ({ ...p, mib: p.anonKiB / 1024 })), 'mib', ' MiB', 1);

// One app build signed in to the scene: idle, then each speaking rate.
function measureApp(binary, scene, services) {
  return onFreshXServer(async (xServer) => {
    const sandbox = freshHome('cpu');
    const app = new AppProcess(spawn(binary, [], { cwd: sandbox.root, env: sandbox.env(), stdio: ['ignore', 'pipe', 'pipe'] }));
    try {
      const requestsAtStart = services.requests();
      const connection = await waitForFollowedChannel(scene.discord, app.pid);
      const requestsAtSignIn = services.requests();
      await sleep(SETTLE_MS);
      const requestsBefore = services.requests();
      const idle = await cpuOver(app.pid, xServer.pid, () => withMemoryReadings(app.pid, IDLE_MS, sleep), { idle: true });
      const idleRequests = [
        `to sign-in ${describeRequests(requestsAtStart, requestsAtSignIn)}`,
        `settling ${describeRequests(requestsAtSignIn, requestsBefore)}`,
        `idle ${describeRequests(requestsBefore, services.requests())}`,
      ].join('; ');
      const speaking = {};
      for (const perSecond of RATES) {
        const speak = (ms) => speakFor(scene.discord, scene.members, connection, { ms, perSecond });
        speaking[perSecond] = await cpuOver(app.pid, xServer.pid, () =>
          perSecond === RATES.at(-1) ? withMemoryReadings(app.pid, RATE_MS, speak) : speak(RATE_MS),
        );
      }
      if (!app.running) throw new Error(`the app ended during the run: ${app.describe()}`);
      checkWebProcess(app.pid, `${binary}: ${app.stderr.slice(-2000)}`);
      return { idle, idleRequests, memoryIdle: idle.extra.memory, speaking, memoryBusy: speaking[RATES.at(-1)].extra.memory };
    } finally {
      await app.kill();
      sandbox.remove();
    }
  });
}

// One run of the two-view reference (`options` as for startReference) on an
// X server of its own: `phase(pid, xPid)` after SETTLE_MS.
function referenceRun(options, phase) {
  return onFreshXServer(async (xServer) => {
    const sandbox = freshHome('reference');
    const reference = startReference(sandbox, 2, options);
    try {
      await sleep(SETTLE_MS);
      const result = await phase(reference.pid, xServer.pid);
      if (!reference.running) throw new Error(`the reference program ended: ${reference.describe()}`);
      checkWebProcess(reference.pid, `the reference program: ${reference.describe().slice(-2000)}`);
      return result;
    } finally {
      await reference.stop();
      sandbox.remove();
    }
  });
}

// As long as the app's idle phase, so every idle figure covers the same stretch
// after start, with the work WebKit does about a minute after any start in it.
const idleWithMemory = async (pid, xPid) => {
  const cpu = await cpuOver(pid, xPid, () => withMemoryReadings(pid, IDLE_MS, sleep), { idle: true });
  return { cpu, memory: cpu.extra.memory };
};

// The two-view reference: idle, then with its page changing rings at each
// rate, from the page's own timers and then from calls of its own process.
async function measureReference() {
  const idle = await referenceRun({}, idleWithMemory);
  const speaking = {};
  const fromShell = {};
  // Each rate's two forms in turn, so that both meet about the same load.
  for (const perSecond of RATES) {
    speaking[perSecond] = await referenceRun({ ringChanges: perSecond }, (pid, xPid) =>
      cpuOver(pid, xPid, () =>
        perSecond === RATES.at(-1) ? withMemoryReadings(pid, RATE_MS, sleep) : sleep(RATE_MS),
      ),
    );
    fromShell[perSecond] = await referenceRun({ ringChanges: perSecond, fromShell: true }, (pid, xPid) => cpuOver(pid, xPid, () => sleep(RATE_MS)));
  }
  return { idle: idle.cpu, memoryIdle: idle.memory, speaking, fromShell, memoryBusy: speaking[RATES.at(-1)].extra.memory };
}

// The two-view reference serving the React floor pages (`pageFile` in the
// first view, `secondPageFile` in the second), idle as the reference is.
async function measureReactFloor(pageFile, secondPageFile) {
  const idle = await referenceRun({ pageFile, secondPageFile }, idleWithMemory);
  return { idle: idle.cpu, memoryIdle: idle.memory };
}

export async function measureCpuAndMemory() {
  const loadAtStart = loadAverages();
  const scene = await startScene(CHANNEL_SIZE);
  const services = await startServices();
  const floorFolder = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'quillvane-bench-floor-'));
  let plain;
  let crash;
  let reference;
  let floor;
  // The floor and the reference right after the app, whose figures are
  // compared with theirs, so that a change in the machine's load between
  // them weighs less.
  try {
    const overlayFloor = path.join(floorFolder, 'react-floor-overlay.html');
    const settingsFloor = path.join(floorFolder, 'react-floor-settings.html');
    const atRest = await appAtRest(scene.discord, CHANNEL_SIZE);
    await makeReactFloor(overlayFloor, atRest.overlay);
    await makeReactFloor(settingsFloor, atRest.settings);
    plain = await measureApp(appBinary(), scene, services);
    floor = await measureReactFloor(overlayFloor, settingsFloor);
    reference = await measureReference();
    crash = await measureApp(crashReportingBinary(), scene, services);
  } finally {
    await services.close();
    await scene.close();
    fs.rmSync(floorFolder, { recursive: true, force: true });
  }
  const loadAtEnd = loadAverages();

  const programs = { app: plain, 'app with crash reporting': crash, reference };
  const cpu = {};
  for (const [name, run] of Object.entries(programs)) {
    cpu[`${name} idle %`] = round(run.idle.total, 3);
    for (const perSecond of RATES) cpu[`${name} ${perSecond}/s %`] = round(run.speaking[perSecond].total, 2);
  }
  for (const perSecond of RATES) cpu[`reference, changes from its shell, ${perSecond}/s %`] = round(reference.fromShell[perSecond].total, 2);
  cpu['React floor idle %'] = round(floor.idle.total, 3);
  const idleRuns = { ...programs, 'React floor': floor };
  for (const [name, run] of Object.entries(idleRuns)) {
    cpu[`${name} idle %, from its threads' run time`] = round(run.idle.runTime.percent, 3);
  }
  // From the run times: a tick-rounded quiet minute is too coarse to divide.
  cpu['app / React floor, idle'] = round(plain.idle.runTime.percent / floor.idle.runTime.percent, 3);
  cpu['React floor / reference, idle'] = round(floor.idle.runTime.percent / reference.idle.runTime.percent, 3);
  for (const name of ['app', 'app with crash reporting']) {
    for (const perSecond of RATES) {
      cpu[`${name} / reference at ${perSecond}/s`] = round(programs[name].speaking[perSecond].total / reference.speaking[perSecond].total, 3);
    }
    for (const perSecond of RATES) {
      cpu[`${name} / reference with changes from its shell at ${perSecond}/s`] = round(
        programs[name].speaking[perSecond].total / reference.fromShell[perSecond].total,
        3,
      );
    }
  }
  for (const [name, run] of Object.entries(programs)) {
    cpu[`${name} ${RATES.at(-1)}/s, of which X server %`] = round(run.speaking[RATES.at(-1)].xPercent, 2);
  }
  cpu[`events delivered to the app at ${RATES.at(-1)}/s`] = plain.speaking[RATES.at(-1)].extra.result.delivered;
  cpu['load average (1 min) at start'] = loadAtStart.one;
  cpu['load average (1 min) at end'] = loadAtEnd.one;

  const memory = {};
  const busy = `after ${BUSY_READINGS_FROM_S} s at ${RATES.at(-1)}/s`;
  const withRange = (label, reading) => {
    memory[label] = mib(reading.anonKiB);
    memory[`${label}, min .. max of ${reading.readings} readings`] = `${mib(reading.anonMinKiB)} .. ${mib(reading.anonMaxKiB)}`;
  };
  for (const [name, run] of Object.entries(programs)) {
    withRange(`${name} anonymous MiB, idle`, run.memoryIdle);
    withRange(`${name} anonymous MiB, ${busy}`, run.memoryBusy);
  }
  withRange('React floor anonymous MiB, idle', floor.memoryIdle);
  memory['app / reference, anonymous idle'] = round(plain.memoryIdle.anonKiB / reference.memoryIdle.anonKiB, 3);
  memory['app / React floor, anonymous idle'] = round(plain.memoryIdle.anonKiB / floor.memoryIdle.anonKiB, 3);
  memory['React floor / reference, anonymous idle'] = round(floor.memoryIdle.anonKiB / reference.memoryIdle.anonKiB, 3);
  memory['app / reference, anonymous after speaking'] = round(plain.memoryBusy.anonKiB / reference.memoryBusy.anonKiB, 3);
  memory['app with crash reporting / reference, anonymous after speaking'] = round(crash.memoryBusy.anonKiB / reference.memoryBusy.anonKiB, 3);
  memory['crash reporting adds, anonymous after speaking MiB'] = mib(crash.memoryBusy.anonKiB - plain.memoryBusy.anonKiB);
  for (const [name, run] of Object.entries(programs)) {
    memory[`${name} shared memory / file-backed MiB, after speaking`] = `${mib(run.memoryBusy.shmemKiB)} / ${mib(run.memoryBusy.fileKiB)}`;
  }
  memory['React floor shared memory / file-backed MiB, idle'] = `${mib(floor.memoryIdle.shmemKiB)} / ${mib(floor.memoryIdle.fileKiB)}`;
  memory['load average (1 min) at start'] = loadAtStart.one;
  memory['load average (1 min) at end'] = loadAtEnd.one;

  const endedIdleThreads = Object.entries(idleRuns)
    .map(([name, run]) => `${name} ${run.idle.runTime.endedThreads}`)
    .join(', ');
  const top = RATES.at(-1);
  return [
    {
      name: `CPU, ${CHANNEL_SIZE}-member channel (% of one core: process tree + its X server)`,
      figures: cpu,
      note: [
        `idle ${round(plain.idle.seconds, 1)} s from ${SETTLE_MS / 1000} s after sign-in, requests the services got: app (${plain.idleRequests}), with crash reporting (${crash.idleRequests})`,
        `app idle: ${describeTop(plain.idle.perProcess, 'percent', '%', 2) || 'no process used a clock tick'}`,
        `app with crash reporting idle: ${describeTop(crash.idle.perProcess, 'percent', '%', 2) || 'no process used a clock tick'}`,
        `threads that ended during the idle phase (the run-time figures miss what each ran in its last second): ${endedIdleThreads}`,
        `React floor idle ${round(floor.idle.seconds, 1)} s from ${SETTLE_MS / 1000} s after its start: ${describeTop(floor.idle.perProcess, 'percent', '%', 2) || 'no process used a clock tick'}`,
        `${top}/s: app ${describeTop(plain.speaking[top].perProcess, 'percent', '%', 1)}; with crash reporting ${describeTop(crash.speaking[top].perProcess, 'percent', '%', 1)}; reference ${describeTop(reference.speaking[top].perProcess, 'percent', '%', 1)}; reference with changes from its shell ${describeTop(reference.fromShell[top].perProcess, 'percent', '%', 1)}`,
        `the rest of the machine meanwhile, % of one core: ${describeElsewhere(plain, crash, reference)}`,
        `load averages at start ${Object.values(loadAtStart).join(' ')}, at end ${Object.values(loadAtEnd).join(' ')}`,
      ].join('\n   '),
    },
    {
      name: `memory, whole process tree (anonymous PSS, median of ${READINGS} readings a second apart), against the two-view reference`,
      figures: memory,
      note: [
        `idle: app ${anonByProcess(plain.memoryIdle)}; React floor ${anonByProcess(floor.memoryIdle)}; reference ${anonByProcess(reference.memoryIdle)}`,
        `after speaking: app ${anonByProcess(plain.memoryBusy)}`,
        `with crash reporting ${anonByProcess(crash.memoryBusy)}`,
        `reference ${anonByProcess(reference.memoryBusy)}`,
      ].join('\n   '),
    },
  ];
}
