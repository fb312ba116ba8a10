// The store's saving through the real host: journal lines, restart, compaction, section lines.
// Run with: e2e/desktop/run.sh e2e/desktop/state.test.mjs
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';
import { until as waitUntil } from './wait.mjs';

const profile = freshProfile();
const file = (name) => join(profile.dirs.data, name);
const read = (name) => (existsSync(file(name)) ? readFileSync(file(name), 'utf8') : '');
const journalLines = () => read('state.journal').split('\n').filter((l) => l.trim());
const envelope = () => JSON.parse(read('state.json').split('\n')[0]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const until = (what, check, timeoutMs = 10000) => waitUntil(what, check, timeoutMs, 25);

let app;
async function start() {
  app = await launch({ profile });
  await app.waitFor('return !!(window.__drovantaTest && window.__drovantaTest.store)');
}

before(start);
after(async () => {
  await app?.close();
});

test('a fresh start saves the demo set it installs as a whole snapshot', async () => {
  await until('state.json', () => read('state.json'));
  assert.equal(envelope().mode, 'demo');
  assert.equal(envelope().state.company.id, 'co');
  assert.equal(journalLines().length, 0);
  await app.exec(`
    const s = window.__drovantaTest.store;
    s.mutate('Start', (d) => { d.company.name = 'Start'; });
    return s.flush().then(() => true);`);
  await until('the change is stored', () => read('state.json').includes('"Start"') || read('state.journal').includes('"Start"'));
});

test('three edits within 300 ms give one journal line about 400 ms after the last', async () => {
  const before = journalLines().length;
  await app.exec(`
    const s = window.__drovantaTest.store;
    const edit = (n) => s.mutate('Name ' + n, (d) => { d.company.name = n; });
    return new Promise((resolve) => {
      edit('A');
      setTimeout(() => edit('B'), 140);
      setTimeout(() => { edit('C'); resolve(true); }, 280);
    });`);
  const lastEdit = Date.now();
  await sleep(250);
  assert.equal(journalLines().length, before, 'no line before the save delay has passed');
  await until('one new journal line', () => journalLines().length > before);
  const waited = Date.now() - lastEdit;
  assert.ok(waited >= 300 && waited < 1500, `line appeared ${waited} ms after the last edit`);
  await sleep(600);
  const lines = journalLines();
  assert.equal(lines.length, before + 1);
  const line = JSON.parse(lines[lines.length - 1]);
  assert.deepEqual(line.patches, [{ op: 'set', path: ['company', 'name'], value: 'C' }]);
});

test('after a restart the state is rebuilt from snapshot and journal', async () => {
  await app.close();
  await start();
  const state = await app.exec(`
    const s = window.__drovantaTest.store;
    return { name: s.getState().company.name, version: s.getState().version };`);
  assert.deepEqual(state, { name: 'C', version: 3 });
  assert.ok(journalLines().length >= 1, 'the journal is still there');
});

test('after 401 edits the journal is compacted into state.json with the last line\'s seq', async () => {
  // In calls of 100 edits: each edit waits for its journal line on disk, and
  // one call holding all 401 can outlast the driver's script limit on a busy machine.
  for (let from = 0; from < 401; from += 100) {
    await app.exec(`
      const s = window.__drovantaTest.store;
      return (async () => {
        for (let i = ${from}; i < Math.min(${from + 100}, 401); i++) {
          s.mutate('Edit ' + i, (d) => { d.company.domain = 'd' + i + '.de'; });
          await s.flush();
        }
        return true;
      })();`);
  }
  const lastSeq = await app.exec('return window.__drovantaTest.store.saveInfo().seq');
  // The host replaces the snapshot first and trims the journal right after, in the same call.
  await until('compacted snapshot', () => envelope().seq === lastSeq, 20000);
  assert.equal(envelope().state.company.domain, 'd400.de');
  await until('the host dropped the lines the snapshot covers', () => journalLines().length === 0, 10000);
});

test('with 500 mails the mails move into a section line', async () => {
  await app.exec(`
    const s = window.__drovantaTest.store;
    const tree = JSON.parse(JSON.stringify(s.getState()));
    // Only the mails reach the section size; the demo set's other long lists are emptied.
    for (const key of ['activities', 'events', 'chat', 'pages', 'files', 'work', 'contacts']) tree[key] = [];
    tree.mails = Array.from({ length: 500 }, (_, i) => ({
      id: 'm' + i, mailboxId: 'mb', folderId: 'mb:inbox', conversationId: 'c' + i, direction: 'in',
      from: { name: 'A', email: 'a@x.de' }, to: [], cc: [], subject: 'S' + i, body: '', date: '2026-01-01T00:00:00.000Z',
      read: false, done: false, flagged: false, attachments: [],
    }));
    s.startReal(tree);
    return s.flush().then(() => true);`);
  const lines = read('state.json').split('\n');
  assert.equal(lines.length, 2);
  assert.equal(JSON.parse(lines[0]).state.mails, undefined);
  assert.ok(lines[1].startsWith('{"k":"mails","v":['));
  assert.equal(JSON.parse(lines[1]).v.length, 500);
  // and it loads again, lazily: either still pending, or already loaded in idle time. Once
  // hydration is over, the store's hydration mark says there was a section to load; a tree
  // loaded whole has none.
  await app.close();
  await start();
  const count = await app.exec(`
    const s = window.__drovantaTest.store;
    const pending = s.peekSection(s.getState(), 'mails') === undefined;
    return s.whenHydrated().then(() => ({
      lazy: pending || performance.getEntriesByName('dv:hydrated').length > 0,
      count: s.getState().mails.length,
    }));`);
  assert.deepEqual(count, { lazy: true, count: 500 });
});
