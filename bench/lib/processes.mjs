// What the benchmarks read about running processes from /proc.
import { readdirSync, readFileSync } from "node:fs";

// The process and every process below it.
export function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const found = [];
  const frontier = [root];
  while (frontier.length) {
    const pid = frontier.pop();
    found.push(pid);
    frontier.push(...(children.get(pid) ?? []));
  }
  return found;
}

// A process's proportional set size in MiB, 0 when it cannot be read any more.
export function pssMiB(pid) {
  try {
    return Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]) / 1024;
  } catch {
    return 0;
  }
}

// The kernel's clock ticks a second in /proc (USER_HZ), which Linux fixes at 100 for every program.
const CLOCK_TICKS = 100;

// The processor time in ms, user and system, that the processes below `root` whose name starts with
// `comm` have taken so far (those that ended are not counted).
export function processorMs(root, comm) {
  let ticks = 0;
  for (const pid of descendants(root)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith(comm)) continue;
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // the process ended meanwhile
    }
  }
  return (ticks * 1000) / CLOCK_TICKS;
}

// A process's resident set size in MiB, 0 when it cannot be read any more.
export function rssMiB(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
  } catch {
    return 0;
  }
}
