// The process tree of a pid and the TCP sockets it listens on.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import { promisify } from 'node:util';

const execFileAsync = promisify(execFile);

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name may hold blanks and brackets: the fields follow the last ')'.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[1]);
  } catch {
    return null;
  }
}

export function commandName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return null;
  }
}

export function executableOf(pid) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

// `pid` and every process below it.
export function processTree(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = parentOf(Number(entry));
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = [];
  const queue = [pid];
  while (queue.length > 0) {
    const next = queue.shift();
    tree.push(next);
    queue.push(...(children.get(next) ?? []));
  }
  return tree;
}

// Listening TCP sockets (IPv4 and IPv6) owned by `pid` or its descendants:
// [{local, pid, process}].
export async function listeningTcpSockets(pid) {
  const pids = new Set(processTree(pid));
  const { stdout } = await execFileAsync('ss', ['-H', '-l', '-t', '-n', '-p']);
  const sockets = [];
  for (const line of stdout.split('\n').filter(Boolean)) {
    const columns = line.trim().split(/\s+/);
    const local = columns[3];
    for (const match of line.matchAll(/\("([^"]*)",pid=(\d+),fd=\d+\)/g)) {
      if (pids.has(Number(match[2]))) sockets.push({ local, pid: Number(match[2]), process: match[1] });
    }
  }
  return sockets;
}

// Whether `pid` is a live process (a zombie counts as ended).
export function isAlive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// WebKit's web processes below `pid` (the command name is cut to 15 characters).
export function webProcesses(pid) {
  return processTree(pid).filter((child) => commandName(child) === 'WebKitWebProces');
}
