// Files in a project folder become searchable through the real executable: 1,200 text files
// moved in at once are read by one pass in three commits, a renamed file is found under its new
// name only, a blank file gets no document, PDFs are read in the reader child and a scanned image
// goes through text recognition. The load probe reads /proc and /sys trees of the test's own
// (DROVANTA_E2E_PROC, DROVANTA_E2E_SYS), so a busy shared machine pauses nothing by chance and
// the pauses for battery and for a busy processor are seen as the test makes them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, renameSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { contentsOf, fakeProc, fakeSys, searchFor } from './contentsPage.mjs';
import { companyRootAt } from './filesPage.mjs';
import { binary, freshProfile, launch, startMirror } from './webdriver.mjs';

const fixtures = new URL('../../host/tests/fixtures/pdf/', import.meta.url).pathname;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const value = async (p) => {
  const r = await p;
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.value;
};

/** A company folder as the one root, its index built and the full-text worker idle. */
async function start({ env = {}, program, ui = false } = {}) {
  const profile = freshProfile();
  const root = join(profile.dirs.root, 'Firma');
  mkdirSync(join(root, 'Projekt'), { recursive: true });
  const proc = fakeProc(profile.dirs.root);
  const sys = fakeSys(profile.dirs.root);
  const app = await launch({ profile, program, env: { DROVANTA_E2E_PROC: proc.dir, DROVANTA_E2E_SYS: sys.dir, ...env } });
  if (ui) {
    // As the files view has it: the company's storage on this device, through the mirror.
    await startMirror(app);
    await companyRootAt(app, root);
  } else {
    const set = await app.invoke('files_set_roots', { roots: [{ id: 'root:company', path: root }] });
    assert.equal(set.ok, true, JSON.stringify(set));
  }
  await app.waitFor(`return window.__drovantaShell.invoke('files_index_status').then((s) =>
      s.length === 1 && s[0].ready && !s[0].building);`, 30000);
  await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_status').then((s) => !s.running);`, 20000);
  return { app, profile, root, proc, sys };
}

const statusWhere = (app, cond, timeout = 60000) =>
  app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_status').then((s) => (${cond}) ? s : null);`, timeout);

const search = (app, query) => value(app.invoke('files_fulltext_search', { query }));

/** The stamps file's entry of the file at `rel`, or nothing. */
function stampOf(profile, rel) {
  const stamps = JSON.parse(readFileSync(join(profile.dirs.data, 'cache', 'fulltext', 'stamps.json'), 'utf8'));
  const key = Object.keys(stamps).find((k) => k.endsWith(`\u001f${rel}`));
  return key ? stamps[key] : undefined;
}

/** The program's process: the one child of the web driver. */
function programPid(app) {
  return Number(execFileSync('pgrep', ['-P', String(app.driver.pid)], { encoding: 'utf8' }).trim().split('\n')[0]);
}

/** "name nice" of every thread of the process, and of every process it started. */
function threadsAndChildren(pid) {
  const run = (args) => { try { return execFileSync('ps', args, { encoding: 'utf8' }); } catch { return ''; } };
  const lines = (out) => out.split('\n').map((l) => l.trim().replace(/\s+/g, ' ')).filter(Boolean);
  return {
    threads: lines(run(['-T', '-o', 'comm=,ni=', '-p', String(pid)])),
    children: lines(run(['-o', 'comm=,ni=', '--ppid', String(pid)])),
  };
}

test('files moved into a project folder are found by their contents', async () => {
  const { app, profile, root } = await start({ ui: true, env: { LANGUAGE: 'de', LANG: 'de_DE.UTF-8', LC_ALL: 'de_DE.UTF-8' } });
  try {
    await app.exec(`window.__fulltext = 0;
      window.__drovantaShell.listen('files-fulltext', () => { window.__fulltext += 1; });`);

    // Written elsewhere, then moved in with one rename.
    const staging = join(profile.dirs.root, 'staging');
    mkdirSync(staging);
    for (let i = 0; i < 1200; i++)
      writeFileSync(join(staging, `notiz-${i}.txt`), `Kopfzeile\nAktennummer wort${i}x steht hier`);
    writeFileSync(join(staging, 'leer.txt'), '   \n\n\t');
    renameSync(staging, join(root, 'Projekt', 'Akten'));

    await statusWhere(app, 's.documents === 1201 && !s.running', 120000);
    // Settled: no further pass commits anything. Commits after 500, 1,000 and at the end.
    await sleep(3000);
    assert.equal(await app.exec('return window.__fulltext;'), 3);

    for (const i of [0, 499, 500, 999, 1000, 1199]) {
      const found = await search(app, `wort${i}x`);
      assert.deepEqual(found.hits.map((h) => h.rel), [`Projekt/Akten/notiz-${i}.txt`]);
      assert.deepEqual(found.hits[0].spots, [{ line: 2, parts: ['Aktennummer ', `wort${i}x`, ' steht hier'] }]);
    }
    // And as the files view's content search shows them: the file, its line and the marked word.
    await app.exec('location.hash = "#/company/files"; return true;');
    for (const i of [0, 500, 1199]) {
      await searchFor(app, `wort${i}x`);
      const c = await app.waitFor(`${contentsOf}; const c = contents();
          return c && !c.loading && c.hits.length === 1 && c.hits[0].name === 'notiz-${i}.txt' ? c : null;`, 20000);
      assert.deepEqual(c.hits[0].spots.map((s) => [s.pos, s.marks]), [['Z. 2', [`wort${i}x`]]]);
      assert.match(c.hits[0].where, /Projekt › Akten$/);
    }
    await searchFor(app, '');
    // The blank file has a stamp but no page.
    assert.ok(stampOf(profile, 'Projekt/Akten/leer.txt'));
    assert.deepEqual(await value(app.invoke('files_fulltext_text', { rootId: 'root:company', rel: 'Projekt/Akten/leer.txt' })), []);

    // A PDF: its pages from the reader child, on the right page and line.
    copyFileSync(join(fixtures, 'bericht.pdf'), join(root, 'Projekt', 'bericht.pdf'));
    await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_search', { query: 'Türen' }).then((f) => f.hits.length === 1);`, 60000);
    const pdf = await search(app, 'Türen');
    assert.deepEqual(pdf.hits.map((h) => [h.rel, h.unit, h.ocr ?? false]), [['Projekt/bericht.pdf', 'page', false]]);
    assert.equal(pdf.hits[0].spots[0].page, 1);
    assert.ok(pdf.hits[0].spots[0].line >= 1, JSON.stringify(pdf.hits[0].spots));
    assert.equal((await value(app.invoke('files_fulltext_status'))).pdf, true);

    // A scanned image: recognised as a whole, its hits marked as from text recognition.
    copyFileSync(join(fixtures, 'scan.png'), join(root, 'Projekt', 'scan.png'));
    await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_search', { query: 'Dachstuhl' }).then((f) => f.hits.length === 1);`, 120000);
    const scan = (await search(app, 'Dachstuhl')).hits[0];
    assert.equal(scan.rel, 'Projekt/scan.png');
    assert.ok(scan.spots.length > 0 && scan.spots.every((s) => s.ocr === true), JSON.stringify(scan));
    const pages = await value(app.invoke('files_fulltext_text', { rootId: 'root:company', rel: 'Projekt/scan.png' }));
    assert.ok(pages.some((p) => p.ocr && /Abnahme/.test(p.text)), JSON.stringify(pages));
    // Recognised: the page is no longer listed for recognition.
    await statusWhere(app, '!s.running && s.ocrPending === 0');
    assert.equal(stampOf(profile, 'Projekt/scan.png').o, undefined);

    renameSync(join(root, 'Projekt', 'Akten', 'notiz-7.txt'), join(root, 'Projekt', 'Akten', 'umbenannt.txt'));
    await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_search', { query: 'wort7x' }).then((f) =>
        f.hits.length === 1 && f.hits[0].rel === 'Projekt/Akten/umbenannt.txt');`, 20000);
  } finally {
    await app.close();
  }
});

test('the worker, the recognition threads and the reader child run at nice 19', async () => {
  const { app, root } = await start();
  try {
    const pid = programPid(app);
    for (const name of ['scan-a4.pdf', 'scan-letter.pdf', 'scan-small.pdf']) copyFileSync(join(fixtures, name), join(root, 'Projekt', name));
    // Sampled while the pass reads and recognises the scans.
    const threads = new Set();
    const children = new Set();
    const end = Date.now() + 120000;
    for (;;) {
      const seen = threadsAndChildren(pid);
      for (const t of seen.threads) if (t.startsWith('drovanta-')) threads.add(t);
      for (const c of seen.children) children.add(c);
      const s = await value(app.invoke('files_fulltext_status'));
      if ((threads.has('drovanta-ocr-0 19') && children.has('drovanta-projec 19')) || Date.now() > end) break;
      if (!s.running && s.documents === 3 && s.ocrPending === 0 && threads.has('drovanta-ocr-0 19')) break;
      await sleep(50);
    }
    // A thread's name holds 15 characters: "drovanta-fulltext" shows as "drovanta-fullte", and
    // "drovanta-reader-out", which reads the child's answers, as "drovanta-reader".
    const all = [...threads].join('; ');
    for (const name of ['drovanta-fullte 19', 'drovanta-ocr-0 19', 'drovanta-ocr-1 19']) assert.ok(threads.has(name), `${name}: ${all}`);
    assert.ok([...threads].every((t) => !/^drovanta-(fullte|ocr-\d) /.test(t) || t.endsWith(' 19')), all);
    // The reader child is this executable again (ps shows 15 characters of its name).
    assert.ok(children.has('drovanta-projec 19'), [...children].join('; '));
    await statusWhere(app, '!s.running && s.documents === 3 && s.ocrPending === 0', 180000);
    assert.equal((await search(app, 'Kellerdecke')).hits[0]?.spots[0]?.ocr, true);
  } finally {
    await app.close();
  }
});

test('on battery and while the processor is busy the pass pauses, and goes on afterwards', async () => {
  const { app, root, proc, sys } = await start();
  try {
    sys.mains(false);
    // The probe keeps a decision for 2 seconds: the next one sees the unplugged mains.
    await sleep(2500);
    for (let i = 0; i < 20; i++) writeFileSync(join(root, 'Projekt', `akku-${i}.txt`), `Akkuzeit${i}`);
    const paused = await statusWhere(app, "s.paused === 'battery'", 30000);
    assert.ok(paused.pending > 0, JSON.stringify(paused));
    // The interface's activity watcher shows the waiting work with its reason.
    const activity = `window.__drovantaTest.hinweise.getActivities().find((a) => a.key === 'fulltext' && !a.endedAt)`;
    const waiting = await app.waitFor(`const a = ${activity}; return a && a.waiting && a.total > 0 ? a : null;`, 20000);
    assert.match(waiting.waiting, /Akku|battery/i);
    sys.mains(true);
    await statusWhere(app, '!s.running && s.documents === 20 && !s.paused', 30000);
    await app.waitFor(`return !${activity};`, 20000);
    assert.equal((await search(app, 'akkuzeit19')).hits.length, 1);

    proc.busy(true);
    await sleep(2500);
    for (let i = 0; i < 20; i++) writeFileSync(join(root, 'Projekt', `last-${i}.txt`), `Lastzeit${i}`);
    const busy = await statusWhere(app, "s.paused === 'busy'", 30000);
    assert.ok(busy.pending > 0, JSON.stringify(busy));
    await sleep(6000);
    // Still paused: nothing more was read while others kept the processor busy.
    const still = await value(app.invoke('files_fulltext_status'));
    assert.equal(still.paused, 'busy');
    assert.ok(still.documents < 40, JSON.stringify(still));
    proc.busy(false);
    await statusWhere(app, '!s.running && s.documents === 40 && !s.paused', 30000);
    assert.equal((await search(app, 'lastzeit19')).hits.length, 1);
  } finally {
    proc.busy(false);
    await app.close();
  }
});

test('without tesseract on PATH recognition is missing, scans stay listed and the rest is read', async () => {
  // Only the web driver is on PATH.
  const bin = mkdtempSync(join(tmpdir(), 'drovanta-path-'));
  symlinkSync(execFileSync('sh', ['-c', 'command -v WebKitWebDriver'], { encoding: 'utf8' }).trim(), join(bin, 'WebKitWebDriver'));
  const { app, profile, root } = await start({ ui: true, env: { PATH: bin, LANGUAGE: 'en', LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' } });
  try {
    copyFileSync(join(fixtures, 'scan.png'), join(root, 'Projekt', 'scan.png'));
    writeFileSync(join(root, 'Projekt', 'notiz.txt'), 'Ohne Texterkennung gelesen');
    const s = await statusWhere(app, '!s.running && s.documents === 2');
    assert.equal(s.ocrMissing, 'tesseract nicht installiert');
    assert.equal(s.ocrPending, 1);
    assert.deepEqual(stampOf(profile, 'Projekt/scan.png').o, [0]);
    assert.equal((await search(app, 'Texterkennung')).hits.length, 1);
    // What the content search tells: its own text, never the host's German reason.
    await app.exec('location.hash = "#/company/files"; return true;');
    await searchFor(app, 'Texterkennung');
    const shown = await app.waitFor(`${contentsOf}; const c = contents(); return c && !c.loading && c.hits.length ? c : null;`, 20000);
    assert.deepEqual(shown.hits.map((h) => h.name), ['notiz.txt']);
    assert.match(shown.tip, /Text recognition not available on this device/);
    assert.doesNotMatch(shown.tip, /tesseract/);
  } finally {
    await app.close();
  }
});

test('without PDFium PDFs wait; once the library appears they are read', async () => {
  // The executable alone in a folder of its own: neither there nor in DROVANTA_PDFIUM is the library.
  const alone = mkdtempSync(join(tmpdir(), 'drovanta-nopdfium-'));
  const program = join(alone, 'drovanta-projects');
  copyFileSync(binary, program);
  execFileSync('chmod', ['755', program]);
  const { app, root } = await start({ program, env: { DROVANTA_PDFIUM: '' } });
  try {
    copyFileSync(join(fixtures, 'bericht.pdf'), join(root, 'Projekt', 'bericht.pdf'));
    writeFileSync(join(root, 'Projekt', 'notiz.txt'), 'Daneben gelesen');
    const s = await statusWhere(app, '!s.running && s.documents === 1');
    assert.equal(s.pdf, false);
    assert.equal((await search(app, 'Türen')).hits.length, 0);

    copyFileSync(join(dirname(binary), 'libpdfium.so'), join(alone, 'libpdfium.so'));
    // Any change of the folder starts the next pass, which reads the PDF in a new child.
    writeFileSync(join(root, 'Projekt', 'anstoss.txt'), 'neu');
    await statusWhere(app, '!s.running && s.documents === 3 && s.pdf === true', 60000);
    assert.deepEqual((await search(app, 'Türen')).hits.map((h) => h.rel), ['Projekt/bericht.pdf']);
  } finally {
    await app.close();
  }
});
