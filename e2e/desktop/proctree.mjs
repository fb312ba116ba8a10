// The processes of a program's tree, read from /proc: the benchmarks measure a program with every
// process it started (web, network and reader processes) against a peer's whole tree.
import { readFileSync, readdirSync } from 'node:fs';

// Every process as {pid, ppid, name, ticks}: ticks are the user and system time of itself and of
// its reaped children.
export function processes() {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    // The command name stands in parentheses and may hold blanks and parentheses itself.
    const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    out.push({ pid: Number(entry), ppid: Number(f[1]), name, ticks: Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]) });
  }
  return out;
}

// `pid` and every process below it.
export function processTree(pid) {
  const all = processes();
  const below = new Map();
  for (const p of all) below.set(p.ppid, [...(below.get(p.ppid) ?? []), p]);
  const tree = [];
  const walk = (p) => {
    tree.push(p);
    for (const c of below.get(p.pid) ?? []) walk(c);
  };
  const top = all.find((p) => p.pid === pid);
  if (top) walk(top);
  return tree;
}
