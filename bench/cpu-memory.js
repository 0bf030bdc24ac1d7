// CPU and memory of the whole app process tree (the shell and its WebKit
// processes) with a 25-member channel: idle, then while the channel speaks
// at 100 events per second.
import { startApp } from '../tests/e2e/lib/app.js';
import { sleep } from '../tests/e2e/lib/wait.js';
import { cpuPercent, treeCpuTicks, treePss } from './lib/proc-tree.js';
import { freshHome, startScene, waitForFollowedChannel } from './lib/scene.js';
import { round } from './lib/stats.js';

const CHANNEL_SIZE = 25;
const PHASE_MS = 10000;
const EVENTS_PER_SECOND = 100;
const SETTLE_MS = 3000;

async function cpuOver(pid, phase) {
  const before = treeCpuTicks(pid);
  const start = performance.now();
  const extra = await phase();
  const seconds = (performance.now() - start) / 1000;
  return { ...cpuPercent(before, treeCpuTicks(pid), seconds), seconds, extra };
}

// Sends SPEAKING_START/STOP in turn over the other members, on a fixed schedule.
async function speakFor(discord, members, connection) {
  const speaking = new Map();
  let sent = 0;
  let delivered = 0;
  const start = performance.now();
  for (;;) {
    const elapsed = performance.now() - start;
    if (elapsed >= PHASE_MS) break;
    const due = Math.floor((elapsed * EVENTS_PER_SECOND) / 1000);
    while (sent < due) {
      const member = members[sent % members.length];
      const next = !speaking.get(member.user.id);
      speaking.set(member.user.id, next);
      const [event] = discord.setSpeaking(member.user.id, next);
      if (event.connections.includes(connection)) delivered += 1;
      sent += 1;
    }
    await sleep(2);
  }
  return { sent, delivered };
}

const describeTop = (perProcess, key, unit, digits) =>
  [...perProcess]
    .sort((a, b) => b[key] - a[key])
    .filter((p) => p[key] > 0)
    .map((p) => `${p.name} ${round(p[key], digits)}${unit}`)
    .join(', ');

export async function measureCpuAndMemory() {
  const scene = await startScene(CHANNEL_SIZE);
  const sandbox = freshHome('cpu');
  const app = startApp(sandbox);
  try {
    const connection = await waitForFollowedChannel(scene.discord, app.pid);
    await sleep(SETTLE_MS);

    const idle = await cpuOver(app.pid, () => sleep(PHASE_MS));
    const memoryIdle = treePss(app.pid);
    const busy = await cpuOver(app.pid, () => speakFor(scene.discord, scene.members, connection));
    const memoryBusy = treePss(app.pid);
    if (!app.running) throw new Error(`the app ended during the run: ${app.describe()}`);

    return [
      {
        name: `CPU, ${CHANNEL_SIZE}-member channel (% of one core, whole process tree)`,
        figures: {
          'idle %': round(idle.percent, 2),
          [`speaking ${EVENTS_PER_SECOND}/s %`]: round(busy.percent, 2),
          'events sent': busy.extra.sent,
          'events delivered to the app': busy.extra.delivered,
        },
        note: `idle: ${describeTop(idle.perProcess, 'percent', '%', 2) || 'no process used a clock tick'}; speaking: ${describeTop(busy.perProcess, 'percent', '%', 2)}; ${round(idle.seconds, 1)} s and ${round(busy.seconds, 1)} s`,
      },
      {
        name: 'memory, whole process tree (PSS)',
        figures: {
          'idle MiB': round(memoryIdle.totalKiB / 1024),
          'after speaking MiB': round(memoryBusy.totalKiB / 1024),
          processes: memoryBusy.perProcess.length,
        },
        note: describeTop(memoryBusy.perProcess.map((p) => ({ ...p, mib: p.pssKiB / 1024 })), 'mib', ' MiB', 1),
      },
    ];
  } finally {
    await app.kill();
    await scene.close();
    sandbox.remove();
  }
}
