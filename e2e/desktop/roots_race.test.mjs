// File commands that cannot be led out of the storage roots, through the real host's bridge: a
// folder inside a root is swapped for a link to a decoy folder outside in a tight loop while every
// file command runs against it; OneDrive folders inside a root are neither trashed nor moved; a
// damaged trash index keeps its readable records.
// Run with: e2e/desktop/run.sh e2e/desktop/roots_race.test.mjs
// Longer: RACE_SECONDS=30 e2e/desktop/run.sh e2e/desktop/roots_race.test.mjs (scripts/roots-race.sh)
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Worker } from 'node:worker_threads';

import { freshProfile, launch } from './webdriver.mjs';

const RACE_MS = Number(process.env.RACE_SECONDS ?? 3) * 1000;

// Every entry below `dir` (links not followed) with its kind and content or target, hashed.
function treeHash(dir) {
  const h = createHash('sha256');
  const walk = (d, rel) => {
    for (const name of readdirSync(d).sort()) {
      const p = join(d, name);
      const st = lstatSync(p);
      h.update(`${rel}/${name}|${st.mode}|${st.size}|${st.mtimeMs}\n`);
      if (st.isSymbolicLink()) h.update(readlinkSync(p));
      else if (st.isDirectory()) walk(p, `${rel}/${name}`);
      else h.update(readFileSync(p));
    }
  };
  walk(dir, '');
  return h.digest('hex');
}

// Every entry below `dir` (links not followed) as "path|mode|size|mtime", for a readable difference.
function treeListing(dir) {
  const out = [];
  const walk = (d, rel) => {
    for (const name of readdirSync(d).sort()) {
      const st = lstatSync(join(d, name));
      out.push(`${rel}/${name}|${st.mode}|${st.size}|${st.mtimeMs}`);
      if (st.isDirectory()) walk(join(d, name), `${rel}/${name}`);
    }
  };
  walk(dir, '');
  return out;
}

// The files below `dir` (links not followed) whose content holds `needle`.
function filesHolding(dir, needle) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      const st = lstatSync(p);
      if (st.isDirectory()) walk(p);
      else if (st.isFile() && readFileSync(p).includes(needle)) out.push(p);
    }
  };
  walk(dir);
  return out;
}

// Swaps `folder` for a link to `decoy` and back, as fast as renames go, until told to stop.
const SWAPPER = `
const { workerData, parentPort } = require('node:worker_threads');
const fs = require('node:fs');
const { folder, decoy } = workerData;
const aside = folder + '.real', link = folder + '.link';
fs.symlinkSync(decoy, link);
let stop = false, swaps = 0;
parentPort.on('message', () => { stop = true; });
const step = () => {
  const rename = (a, b) => { try { fs.renameSync(a, b); return true; } catch { return false; } };
  for (let i = 0; i < 2000 && !stop; i++) {
    // Each step on its own, so that one that fails never leaves the loop stuck.
    rename(folder, aside);
    if (rename(link, folder)) swaps++;
    rename(folder, link);
    rename(aside, folder);
  }
  if (stop) parentPort.postMessage(swaps); else setImmediate(step);
};
step();
`;

const encodePath = (p) => encodeURIComponent(p);

describe('file commands beneath the roots', () => {
  const profile = freshProfile();
  const home = profile.dirs.home;
  const firma = join(home, 'Firma');
  const team = join(firma, 'Team');
  const onedrive = join(team, 'OneDrive - Firma');
  const decoy = join(profile.dirs.root, 'decoy');
  let app;

  before(async () => {
    mkdirSync(join(firma, 'swap', 'sub'), { recursive: true });
    writeFileSync(join(firma, 'swap', 'secret.txt'), 'inside');
    writeFileSync(join(firma, 'swap', 'sub', 'inner.txt'), 'inside');
    writeFileSync(join(firma, 'inside.txt'), 'inside');
    mkdirSync(join(decoy, 'sub'), { recursive: true });
    writeFileSync(join(decoy, 'secret.txt'), 'DECOY secret');
    writeFileSync(join(decoy, 'sub', 'inner.txt'), 'DECOY inner');
    writeFileSync(join(decoy, 'decoy-only.txt'), 'DECOY only');
    mkdirSync(join(onedrive, 'Projekt'), { recursive: true });
    // One good record, one without "at", one that is no record at all.
    mkdirSync(profile.dirs.data, { recursive: true });
    writeFileSync(join(profile.dirs.data, 'trash-index.json'), JSON.stringify({
      good: { path: join(firma, 'alt.txt'), members: ['m1'], at: 1700000000000 },
      bad: { path: join(firma, 'x'), members: [] },
      worse: 7,
    }));
    app = await launch({ profile, env: { OneDrive: onedrive } });
    await app.invoke('set_locale', { lang: 'en' });
    const r = await app.invoke('files_set_roots', { roots: [{ id: 'root:company', path: firma }] });
    assert.equal(r.ok, true);
  });
  after(async () => {
    await app?.close();
  });

  test('a bad trash record keeps the others and the damaged file is set aside', async () => {
    assert.deepEqual(await app.invoke('files_trash_index'), { ok: true, value: { good: ['m1'] } });
    const kept = JSON.parse(readFileSync(join(profile.dirs.data, 'trash-index.json'), 'utf8'));
    assert.deepEqual(Object.keys(kept), ['good']);
    const aside = readdirSync(profile.dirs.data).filter((n) => n.startsWith('trash-index.json.verworfen-'));
    assert.equal(aside.length, 1);
  });

  test('OneDrive folders and the folders holding them are neither trashed nor moved', async () => {
    assert.deepEqual(await app.invoke('files_sync_roots'), {
      ok: true,
      value: [{ kind: 'onedrive', label: 'OneDrive - Firma', path: onedrive }],
    });
    mkdirSync(join(team, 'Notizen'));
    const r = await app.invoke('files_apply', {
      ops: [
        { op: 'trash', id: 'od', path: onedrive, members: [], confirmed: true },
        { op: 'move', from: onedrive, to: join(firma, 'Anderswo') },
        { op: 'trash', id: 'team', path: team, members: [], confirmed: true },
        { op: 'move', from: team, to: join(firma, 'Team2') },
        { op: 'move', from: join(team, 'Notizen'), to: join(firma, 'Notizen') },
      ],
    });
    assert.deepEqual(r.value, [
      { ok: false, error: "Storage folders aren't deleted." },
      { ok: false, error: "Storage folders aren't moved." },
      { ok: false, error: "Storage folders aren't deleted." },
      { ok: false, error: "Storage folders aren't moved." },
      { ok: true },
    ]);
    assert.ok(existsSync(join(onedrive, 'Projekt')));
  });

  test('a folder swapped for a link to a decoy never takes a command outside the roots', async () => {
    const before = treeHash(decoy);
    const beforeListing = treeListing(decoy);
    const folder = join(firma, 'swap');
    const worker = new Worker(SWAPPER, { eval: true, workerData: { folder, decoy } });
    // The whole race runs in one script call; WebDriver would cut it off after 30 s.
    await app.call('POST', '/timeouts', { script: RACE_MS + 60000 });
    const result = await app.exec(
      `const [firma, folder, until] = arguments;
       const inv = (name, args, opts) => window.__drovantaShell.invoke(name, args, opts)
         .then((v) => ({ v }), (e) => ({ e: String(e) }));
       const apply = (op) => inv('files_apply', { ops: [op] });
       const enc = (p) => encodeURIComponent(p);
       const bytes = (t) => new TextEncoder().encode(t).buffer;
       const answers = [];
       let n = 0;
       const end = Date.now() + until;
       while (Date.now() < end) {
         n++;
         // Each call with a label, so that a leak names the command and the round it came from.
         const run = async (calls) => {
           const got = await Promise.all(calls.map(([, p]) => p));
           got.forEach((a, i) => answers.push({ round: n, what: calls[i][0], a }));
         };
         await run([
           ['files_read secret.txt', inv('files_read', { path: folder + '/secret.txt' }).then((a) =>
             a.v instanceof ArrayBuffer ? { v: new TextDecoder().decode(a.v) } : a)],
           ['files_read sub/inner.txt', inv('files_read', { path: folder + '/sub/inner.txt' }).then((a) =>
             a.v instanceof ArrayBuffer ? { v: new TextDecoder().decode(a.v) } : a)],
           ['files_write new name', inv('files_write', bytes('inside'), { headers: { 'x-drovanta-path': enc(folder + '/w' + n + '.txt') } })],
           ['files_write secret.txt', inv('files_write', bytes('inside'), { headers: { 'x-drovanta-path': enc(folder + '/secret.txt') } })],
           ['files_write create-only', inv('files_write', bytes('inside'),
               { headers: { 'x-drovanta-path': enc(folder + '/sub/new' + n + '.txt'), 'x-drovanta-new': '1' } })],
           ['files_mkdirp', inv('files_mkdirp', { path: folder + '/made' + n + '/deep', base: firma })],
           ['files_scan root/swap', inv('files_scan', { root: firma, rel: 'swap', maxDepth: null })],
           ['files_scan swap', inv('files_scan', { root: folder, rel: null, maxDepth: 2 })],
           ['reveal_path', inv('reveal_path', { path: folder + '/secret.txt' })],
           ['mkdir', apply({ op: 'mkdir', path: folder + '/dir' + n })],
           ['copy in', apply({ op: 'copy', from: firma + '/inside.txt', to: folder + '/copy-in' + n })],
           ['copy folder out', apply({ op: 'copy', from: folder, to: firma + '/copy-out' + n })],
           ['copy file out', apply({ op: 'copy', from: folder + '/secret.txt', to: firma + '/copy-file' + n })],
           ['move out', apply({ op: 'move', from: folder + '/sub/inner.txt', to: firma + '/moved-out' + n })],
           ['trash', apply({ op: 'trash', id: 't' + n, path: folder + '/secret.txt', members: [], confirmed: true })],
         ]);
         // Put back what the batch took away from the swapped folder, through the commands.
         await run([
           ['move back', apply({ op: 'move', from: firma + '/moved-out' + n, to: folder + '/sub/inner.txt' })],
           ['restore', apply({ op: 'restore', id: 't' + n, to: folder + '/secret.txt' })],
           ['purge', apply({ op: 'purge', id: 't' + n, confirmed: true })],
           ['files_write secret.txt back', inv('files_write', bytes('inside'), { headers: { 'x-drovanta-path': enc(folder + '/secret.txt') } })],
           ['files_write inner.txt back', inv('files_write', bytes('inside'), { headers: { 'x-drovanta-path': enc(folder + '/sub/inner.txt') } })],
         ]);
       }
       const leaks = answers.filter(({ a }) => /DECOY|decoy-only/.test(JSON.stringify(a)))
         .map(({ round, what, a }) => ({ round, what, answer: JSON.stringify(a).slice(0, 300) }));
       return { rounds: n, leaks,
                ok: answers.filter(({ a }) => a.v !== undefined && !(Array.isArray(a.v) && a.v.some((r) => r.ok === false))).length };`,
      firma, folder, RACE_MS,
    );
    worker.postMessage('stop');
    const swaps = await new Promise((ok) => worker.once('message', ok));
    await worker.terminate();
    console.log(`race: ${result.rounds} rounds, ${swaps} swaps, ${result.ok} answers that succeeded`);
    assert.ok(result.rounds > 0 && swaps > 0);
    assert.ok(result.ok > 0, 'some commands succeeded on the real folder');
    for (const l of result.leaks) console.log(`leak in round ${l.round}, ${l.what}: ${l.answer}`);
    assert.deepEqual(result.leaks, [], 'nothing of the decoy in any answer');
    const after = treeListing(decoy);
    assert.deepEqual(after.filter((l) => !beforeListing.includes(l)), [], 'the decoy is unchanged');
    assert.equal(treeHash(decoy), before, 'the decoy is unchanged');
    // Nor was anything of the decoy copied or moved into the roots.
    assert.deepEqual(filesHolding(firma, 'DECOY'), [], 'no decoy content inside the root');
    // Nothing the commands made landed in the decoy (a link left at the swap place aside).
    assert.deepEqual(readdirSync(decoy).sort(), ['decoy-only.txt', 'secret.txt', 'sub']);
  });
});
