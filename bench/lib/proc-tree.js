// CPU time, memory and start time of a process and its descendants (the app
// and its WebKit helper processes), read from /proc.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { commandName, processTree } from '../../tests/e2e/lib/processes.js';

export const CLOCK_TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// The fields of /proc/<pid>/stat after the command name, numbered as in proc(5) from field 3.
function statFields(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

const field = (fields, number) => Number(fields[number - 3]);

// utime + stime of each live process of the tree, in clock ticks: Map(pid -> {name, ticks}).
export function treeCpuTicks(rootPid) {
  const result = new Map();
  for (const pid of processTree(rootPid)) {
    try {
      const fields = statFields(pid);
      result.set(pid, { name: commandName(pid), ticks: field(fields, 14) + field(fields, 15) });
    } catch {
      // The process ended between the listing and the read.
    }
  }
  return result;
}

// Clock ticks used over `seconds`, as a percentage of one core.
export const ticksPercent = (ticks, seconds) => (100 * ticks) / CLOCK_TICKS_PER_SECOND / seconds;

// CPU used by the tree between two readings, as a percentage of one core over
// `seconds`; a process that appeared in between counts from zero.
export function cpuPercent(before, after, seconds) {
  let ticks = 0;
  const perProcess = [];
  for (const [pid, { name, ticks: end }] of after) {
    const used = end - (before.get(pid)?.ticks ?? 0);
    ticks += used;
    perProcess.push({ pid, name, percent: ticksPercent(used, seconds) });
  }
  return { percent: ticksPercent(ticks, seconds), perProcess };
}

// Time each live thread of the given processes has run on a CPU, in ns, from
// /proc/<pid>/task/<tid>/schedstat: Map(tid -> ns). The clock-tick figures
// above are rounded to whole ticks per process and reading (10 ms each), so
// over a quiet minute they move by several ticks (0.1 % of a core) with where
// the readings fall; these are exact, but a thread that ends takes its time
// since the last reading with it.
function threadRunTimes(pids) {
  const result = new Map();
  for (const pid of pids) {
    let tids;
    try {
      tids = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue; // The process ended.
    }
    for (const tid of tids) {
      try {
        result.set(tid, Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]));
      } catch {
        // The thread ended between the listing and the read.
      }
    }
  }
  return result;
}

// Follows the run time of the threads of the processes `pidsOf()` names, one
// reading per `sample()`: a thread that ends keeps the run time of its last
// reading, so all that is missed of it is what it ran after that reading
// (idle threads end on their own: thread pools' workers, the garbage
// collector's and the vblank monitor's threads, ten or so a minute).
// `finish(seconds)` takes a last reading and gives the run time since the
// first as a percentage of one core over `seconds`, and `endedThreads`, how
// many threads ended meanwhile.
export function followThreadRunTimes(pidsOf) {
  const first = threadRunTimes(pidsOf());
  const latest = new Map(first);
  const sample = () => {
    const now = threadRunTimes(pidsOf());
    for (const [tid, ns] of now) latest.set(tid, ns);
    return now;
  };
  const finish = (seconds) => {
    const now = sample();
    let ns = 0;
    for (const [tid, end] of latest) ns += end - (first.get(tid) ?? 0);
    const endedThreads = [...latest.keys()].filter((tid) => !now.has(tid)).length;
    return { percent: (100 * ns) / 1e9 / seconds, endedThreads };
  };
  return { sample, finish };
}

// Proportional set size of each process of the tree, in KiB, from smaps_rollup:
// the whole, and its anonymous, file-backed and shared-memory parts.
export function treePss(rootPid) {
  const perProcess = [];
  for (const pid of processTree(rootPid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? NaN);
      const pssKiB = kib('Pss');
      if (Number.isNaN(pssKiB)) continue;
      perProcess.push({ pid, name: commandName(pid), pssKiB, anonKiB: kib('Pss_Anon'), fileKiB: kib('Pss_File'), shmemKiB: kib('Pss_Shmem') });
    } catch {
      // Ended, or a kernel thread without mappings.
    }
  }
  const sum = (key) => perProcess.reduce((total, p) => total + p[key], 0);
  return { totalKiB: sum('pssKiB'), anonKiB: sum('anonKiB'), fileKiB: sum('fileKiB'), shmemKiB: sum('shmemKiB'), perProcess };
}

// utime + stime of one process, in clock ticks.
export function processCpuTicks(pid) {
  const fields = statFields(pid);
  return field(fields, 14) + field(fields, 15);
}

// When `pid` started, in ms since the epoch (resolution: one clock tick).
export function processStartEpochMs(pid) {
  const startTicks = field(statFields(pid), 22); // since boot
  const uptimeSeconds = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const now = Date.now();
  return now - (uptimeSeconds * 1000 - (startTicks * 1000) / CLOCK_TICKS_PER_SECOND);
}

// CPU time the whole machine has spent busy (every core, every process and
// the kernel's own work), in clock ticks, from /proc/stat.
export function machineBusyTicks() {
  const line = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0];
  // cpu user nice system idle iowait irq softirq steal ...; guest time is inside user.
  const [user, nice, system, , , irq, softirq] = line.trim().split(/\s+/).slice(1).map(Number);
  return user + nice + system + irq + softirq;
}

// The machine's load averages over 1, 5 and 15 minutes.
export function loadAverages() {
  const [one, five, fifteen] = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').map(Number);
  return { one, five, fifteen };
}
