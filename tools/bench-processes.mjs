// What the start-up and CPU benchmarks read of running processes from /proc: the program's
// process for a home, a process's start time, its process tree, CPU time and memory.
import { readFileSync, readdirSync, realpathSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { PROGRAM } from '../tests/shell/support.mjs';

export const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
const program = realpathSync(PROGRAM);

// The fields of /proc/<pid>/stat after the command name (which may hold spaces): [0] is the state.
function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

/** The program's process for this home: its executable and its HOME. */
export function programPid(home) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (realpathSync(`/proc/${name}/exe`) !== program) continue;
      const env = readFileSync(`/proc/${name}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${home}`)) return Number(name);
    } catch {
      // gone, or not ours
    }
  }
  return null;
}

/** The process start as epoch milliseconds (to the kernel's tick, 10 ms). */
export function startedAt(pid) {
  const startTicks = Number(statFields(pid)[19]);
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - startTicks / TICKS) * 1000;
}

/** The process and all its descendants (the web view's own processes among them). */
export function processTree(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const parent = Number(statFields(name)[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [];
  for (const queue = [root]; queue.length > 0;) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

export function commandName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

/** User and system CPU time of each process, in seconds (a process gone meanwhile is left out). */
export function cpuSeconds(pids) {
  const out = new Map();
  for (const pid of pids) {
    try {
      const f = statFields(pid);
      out.set(pid, (Number(f[11]) + Number(f[12])) / TICKS);
    } catch {
      // gone
    }
  }
  return out;
}

/**
 * Resident memory of each process in MiB: `rss`, and `pss` (shared pages divided among their
 * users, so the sum over processes counts each page once) where the kernel tells it.
 */
export function memoryMiB(pids) {
  const out = new Map();
  for (const pid of pids) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const rss = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024;
      let pss = null;
      try {
        pss = Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1]) / 1024;
      } catch {
        // not readable here
      }
      out.set(pid, { rss, pss });
    } catch {
      // gone
    }
  }
  return out;
}
