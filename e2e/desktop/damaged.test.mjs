// Damaged data files through the real program: each case damages one file, then starts the
// program three times. Every start must come up, the first one must show the notice where the
// stored state was damaged, and no readable journal line may be lost by the third start.
// Run with: e2e/desktop/run.sh e2e/desktop/damaged.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

const mkfifo = (path) => execFileSync('mkfifo', [path]);
const line = (seq, id) => JSON.stringify({ seq, knownAdd: [id] });
const READABLE = ['k1', 'k2', 'k3'];

async function started(profile) {
  const app = await launch({ profile });
  await app.waitFor('return !!(window.__drovantaTest && window.__drovantaTest.store)');
  return app;
}

// One start: what the store holds and which repair notices the list shows; then one more
// change of this run, saved before the program closes.
async function run(profile, mark) {
  const app = await started(profile);
  try {
    // The notice list starts after the first frame.
    await app.waitFor('return !!window.__drovantaTest.hinweise');
    return await app.exec(
      `const [mark] = arguments;
       const t = window.__drovantaTest;
       const known = [...t.store.getKnown()];
       const notices = t.hinweise.getHinweise().filter((n) => n.key === 'speichern:repariert');
       t.store.setKnown([...known, mark]);
       return t.store.flush().then(() => ({ known, notices: notices.map((n) => n.was) }));`,
      mark,
    );
  } finally {
    await app.close();
  }
}

// A snapshot as the store writes it, taken from a real first start.
let template;
async function snapshotTemplate() {
  if (template) return template;
  const profile = freshProfile();
  const app = await started(profile);
  await app.exec(`const s = window.__drovantaTest.store;
    s.mutate('Name', (d) => { d.company.name = 'Muster GmbH'; });
    return s.flush().then(() => true);`);
  await app.close();
  // A fresh start saves the demo set it installs at once, so the change may sit in the journal:
  // the template is that first snapshot (seq 0) with the change written into it.
  const lines = readFileSync(join(profile.dirs.data, 'state.json'), 'utf8').split('\n');
  const envelope = JSON.parse(lines[0]);
  envelope.state.company.name = 'Muster GmbH';
  lines[0] = JSON.stringify(envelope);
  template = lines.join('\n');
  assert.equal(JSON.parse(template.split('\n')[0]).seq, 0);
  return template;
}

// Each case lays out the data folder before the first start. `lines` is the journal text;
// `notice` whether the first start must report a repair.
const journal = READABLE.map((id, i) => line(i + 1, id)).join('\n') + '\n';
const snapshotCases = {
  torn: (s) => s.slice(0, Math.floor(s.length / 2)),
  garbage: () => '\u0001\u0002 das ist kein Zustand',
  empty: () => '',
  'invalid UTF-8': (s) => Buffer.concat([Buffer.from(s.slice(0, 20)), Buffer.from([0xff, 0xfe]), Buffer.from(s.slice(20))]),
};
const cases = [
  ...Object.entries(snapshotCases).map(([name, damage]) => ({
    name: `${name} state.json`,
    notice: true,
    lay(dir, snap) {
      writeFileSync(join(dir, 'state.json'), damage(snap));
      writeFileSync(join(dir, 'state.journal'), journal);
    },
  })),
  {
    name: 'directory state.json',
    notice: true,
    lay(dir) {
      mkdirSync(join(dir, 'state.json', 'inner'), { recursive: true });
      writeFileSync(join(dir, 'state.journal'), journal);
    },
  },
  {
    name: 'FIFO state.json',
    notice: true,
    lay(dir) {
      mkfifo(join(dir, 'state.json'));
      writeFileSync(join(dir, 'state.journal'), journal);
    },
  },
  {
    name: 'garbage journal line in the middle',
    notice: true,
    lay(dir, snap) {
      writeFileSync(join(dir, 'state.json'), snap);
      writeFileSync(join(dir, 'state.journal'), [line(1, 'k1'), 'Müll {', line(2, 'k2'), line(3, 'k3'), ''].join('\n'));
    },
  },
  {
    name: 'invalid UTF-8 journal line in the middle',
    notice: true,
    lay(dir, snap) {
      writeFileSync(join(dir, 'state.json'), snap);
      writeFileSync(
        join(dir, 'state.journal'),
        Buffer.concat([Buffer.from(line(1, 'k1') + '\n{"seq":9,"x":"'), Buffer.from([0xc3, 0x28]), Buffer.from('"}\n' + line(2, 'k2') + '\n' + line(3, 'k3') + '\n')]),
      );
    },
  },
  {
    name: 'FIFO app.log',
    notice: false,
    lay(dir, snap) {
      writeFileSync(join(dir, 'state.json'), snap);
      writeFileSync(join(dir, 'state.journal'), journal);
      mkfifo(join(dir, 'app.log'));
    },
  },
  {
    name: 'FIFO device-id',
    notice: false,
    lay(dir, snap, profile) {
      writeFileSync(join(dir, 'state.json'), snap);
      writeFileSync(join(dir, 'state.journal'), journal);
      const platform = join(profile.env.XDG_DATA_HOME, 'app.drovanta.projects');
      mkdirSync(platform, { recursive: true });
      mkfifo(join(platform, 'device-id'));
    },
  },
  {
    name: 'marker naming ../x',
    notice: false,
    lay(dir, snap, profile) {
      writeFileSync(join(dir, 'state.json'), snap);
      writeFileSync(join(dir, 'state.journal'), journal);
      mkdirSync(join(profile.dirs.root, 'x'), { recursive: true });
      writeFileSync(join(profile.dirs.root, 'x', 'state.json'), '{"format":1,"mode":"demo","state":{"version":3}}');
      writeFileSync(join(dir, 'wiederherstellen.txt'), '../x');
    },
  },
];

// The cases run side by side, each with a program of its own, to keep the run short.
describe('damaged data files', { concurrency: 4 }, () => {
for (const c of cases) {
  test(`${c.name}: three starts, the notice, no readable line lost`, async () => {
    const snap = await snapshotTemplate();
    const profile = freshProfile();
    const dir = profile.dirs.data;
    mkdirSync(join(dir, 'backups'), { recursive: true });
    // The rolling backup of the same snapshot: the journal continues its seq.
    // (the journal's first line, seq 1, follows the backup's seq 0)
    writeFileSync(join(dir, 'backups', 'state-1000000000.json'), snap);
    c.lay(dir, snap, profile);

    const first = await run(profile, 'run1');
    for (const id of READABLE) assert.ok(first.known.includes(id), `${id} after the first start: ${first.known}`);
    if (c.notice) assert.equal(first.notices.length, 1, 'the first start shows the repair notice');
    else assert.deepEqual(first.notices, []);

    const second = await run(profile, 'run2');
    const third = await run(profile, 'run3');
    assert.deepEqual(second.notices, [], 'a clean second start shows no repair notice');
    for (const id of [...READABLE, 'run1', 'run2']) assert.ok(third.known.includes(id), `${id} after the third start: ${third.known}`);

    assert.ok(lstatSync(join(dir, 'state.json')).isFile(), 'a whole snapshot replaced the damaged one');
    if (c.name === 'FIFO app.log') assert.ok(lstatSync(join(dir, 'app.log')).isFile());
    if (c.name === 'FIFO device-id') {
      const id = readFileSync(join(profile.env.XDG_DATA_HOME, 'app.drovanta.projects', 'device-id'), 'utf8');
      assert.match(id, /^[0-9a-f]{16}$/);
    }
    if (c.name === 'marker naming ../x') {
      assert.ok(!existsSync(join(dir, 'wiederherstellen.txt')));
      // The foreign snapshot was never put in place (the store's own content may differ by mode).
      assert.notEqual(readFileSync(join(dir, 'state.json'), 'utf8'), readFileSync(join(profile.dirs.root, 'x', 'state.json'), 'utf8'));
    }
    // What was set aside stays beside the originals under names of its own.
    const aside = readdirSync(dir).filter((n) => n.includes('.verworfen-'));
    if (c.notice) assert.ok(aside.length >= 1, `set aside: ${aside}`);
  });
}
});

// With neither the snapshot nor a backup readable, the start begins afresh without the journal's
// changes: the notice names the file they were set aside in, and that file holds them.
test('damaged state.json and no backup: the notice names the journal set aside', async () => {
  const profile = freshProfile();
  const dir = profile.dirs.data;
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'state.json'), '{"cut');
  writeFileSync(join(dir, 'state.journal'), journal);
  const first = await run(profile, 'run1');
  const aside = readdirSync(dir).filter((n) => n.startsWith('state.journal.verworfen-'));
  assert.equal(aside.length, 1, `set aside: ${readdirSync(dir)}`);
  assert.equal(readFileSync(join(dir, aside[0]), 'utf8'), journal);
  assert.equal(first.notices.length, 1, 'the first start shows the repair notice');
  assert.ok(first.notices[0].includes(aside[0]), `the notice names ${aside[0]}: ${first.notices[0]}`);
  const second = await run(profile, 'run2');
  assert.deepEqual(second.notices, []);
  assert.ok(second.known.includes('run1'));
});
