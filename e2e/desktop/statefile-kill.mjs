// The long kill run against the real program (kept out of CI): journal appends and snapshot
// saves go through the bridge, the program is killed with SIGKILL at a random moment, and the
// next start must find every answered line (in the journal, or covered by the snapshot).
// Every 25th step is a whole snapshot save with that step's seq.
// Run with: scripts/statefile-crash-real.sh [kills] [workers]
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { freshProfile, launch } from './webdriver.mjs';

const kills = Number(process.argv[2] ?? 1000);
const workers = Number(process.argv[3] ?? 4);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the files on disk hold: the snapshot's seq and the journal's seqs.
function onDisk(dir) {
  const read = (n) => (existsSync(join(dir, n)) ? readFileSync(join(dir, n), 'utf8') : '');
  const snap = read('state.json');
  const snapSeq = snap ? (JSON.parse(snap.split('\n')[0]).seq ?? 0) : 0;
  const lines = new Set();
  for (const l of read('state.journal').split('\n')) {
    if (!l.trim()) continue;
    try {
      lines.add(JSON.parse(l).seq);
    } catch {
      /* a torn last line was never answered */
    }
  }
  return { snapSeq, lines };
}

function programPid(driverPid) {
  try {
    return Number(execFileSync('pgrep', ['-P', String(driverPid)]).toString().trim().split('\n')[0]);
  } catch {
    return 0;
  }
}

// The interface's own store must not write while the driver does (its first save after a start
// without stored state drops the journal, as it should): every start finds a snapshot that the
// store loads, so it has nothing to save. The snapshot comes from a real first start.
async function firstSnapshot(profile) {
  const app = await launch({ profile });
  await app.waitFor('return !!(window.__drovantaTest && window.__drovantaTest.store)');
  await app.exec(`const s = window.__drovantaTest.store;
    s.mutate('Name', (d) => { d.company.name = 'Kill GmbH'; });
    return s.flush().then(() => true);`);
  await app.close();
  const text = readFileSync(join(profile.dirs.data, 'state.json'), 'utf8');
  const [envelope, ...sections] = text.split('\n');
  return (seq) => [JSON.stringify({ ...JSON.parse(envelope), seq }), ...sections].join('\n');
}

// A start that fails on the driver's side (a busy machine, a port taken meanwhile) is tried
// again: it is no kill and says nothing about the state files, but it must not end the run.
async function launchSettled(profile, tally) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await launch({ profile });
    } catch (e) {
      tally.restarts += 1;
      if (attempt >= 5) throw e;
      await sleep(500 * attempt);
    }
  }
}

async function worker(id, share, tally) {
  const profile = freshProfile();
  const dir = profile.dirs.data;
  const snapshotAt = await firstSnapshot(profile);
  let answered = [];
  let savedAt = 0;
  for (let k = 0; k < share; k++) {
    const app = await launchSettled(profile, tally);
    // The previous run's answers must all be there.
    const disk = onDisk(dir);
    for (const seq of answered)
      if (seq > disk.snapSeq && !disk.lines.has(seq)) tally.lost.push({ worker: id, kill: k, seq });
    if (disk.snapSeq < savedAt) tally.lost.push({ worker: id, kill: k, snapshot: savedAt });
    let next = Math.max(disk.snapSeq, ...disk.lines, 0) + 1;
    answered = [];
    savedAt = disk.snapSeq;
    let stop = false;
    const drive = (async () => {
      while (!stop) {
        const seq = next++;
        if (seq % 25 === 0) {
          const body = snapshotAt(seq);
          const r = await app.invoke('state_save', { text: body }, { 'x-drovanta-seq': String(seq) }).catch(() => null);
          if (r?.ok) savedAt = seq;
          else break;
        }
        const r = await app.invoke('state_append', { text: JSON.stringify({ seq, knownAdd: [`w${id}-${seq}`] }) }).catch(() => null);
        if (r?.ok) answered.push(seq);
        else break;
      }
    })();
    await sleep(100 + Math.random() * 900);
    const pid = programPid(app.driver.pid);
    let killed = false;
    if (pid) {
      try {
        process.kill(pid, 'SIGKILL');
        killed = true;
      } catch {
        /* already gone */
      }
    }
    stop = true;
    await drive;
    app.driver.kill('SIGKILL');
    await new Promise((r) => app.driver.once('exit', r));
    // Only a kill of the program counts; a run that was not killed is done again.
    if (!killed) {
      k -= 1;
      tally.restarts += 1;
      continue;
    }
    tally.kills += 1;
    tally.lines += answered.length;
    if (tally.kills % 100 === 0)
      console.log(`  ${tally.kills} kills, ${tally.lines} answered lines, ${tally.lost.length} lost, ` +
        `${Math.round((Date.now() - started) / 1000)} s`);
  }
  // The last kill's answers, checked without another run of the program.
  const disk = onDisk(dir);
  for (const seq of answered) if (seq > disk.snapSeq && !disk.lines.has(seq)) tally.lost.push({ worker: id, kill: share, seq });
}

const tally = { kills: 0, lines: 0, lost: [], restarts: 0 };
const started = Date.now();
await Promise.all(Array.from({ length: workers }, (_, i) => worker(i, Math.ceil(kills / workers), tally)));
console.log(
  `statefile kill run: ${tally.kills} SIGKILLs of the real program, ${tally.lines} answered journal lines, ` +
    `${tally.lost.length} lost, ${tally.restarts} starts tried again, ${Math.round((Date.now() - started) / 1000)} s`,
);
if (tally.lost.length) {
  console.log(JSON.stringify(tally.lost.slice(0, 20)));
  process.exit(1);
}
