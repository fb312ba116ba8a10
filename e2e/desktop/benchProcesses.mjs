// What the desktop benchmarks share: the processes of a program's tree, read from /proc (a program
// is measured with every process it started, web, network and reader processes, against a peer's
// whole tree), waiting, stopping a child and removing a run's profile.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the program sets for its web processes where GL is a software rasteriser (no render node):
// a peer that is to paint as the program does starts with the same.
const forcedSoftware = process.env.LIBGL_ALWAYS_SOFTWARE;
export const softwareGl = (!!forcedSoftware && forcedSoftware !== '0' && forcedSoftware !== 'false') ||
  !existsSync('/dev/dri') || !readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
export const SOFTWARE_PAINTING = softwareGl ? { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', WEBKIT_DISABLE_DMABUF_RENDERER: '1' } : {};

export async function waitUntil(check, what, ms = 60000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) assert.fail(what);
    await sleep(50);
  }
}

/** Ends a child with SIGTERM, SIGKILL after 5 s. */
export function stop(child) {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const force = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(force);
      done();
    });
    child.kill('SIGTERM');
  });
}

/** Removes a folder of a run; the web processes may still write their caches for a moment after the program has gone. */
export function forget(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch {
    // Left in the temporary folder.
  }
}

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
