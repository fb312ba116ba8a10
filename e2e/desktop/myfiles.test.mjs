// My files in the real program: the system's documents folder (from the desktop's user-folder
// settings) is added as a place of its own and listed from disk; taken out of My files again, its
// records leave the state while the folder and its files stay on disk.
// Run with: e2e/desktop/run.sh e2e/desktop/myfiles.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshProfile, launch, startMirror } from './webdriver.mjs';

describe('My files over a real folder', () => {
  const profile = freshProfile();
  const home = profile.dirs.home;
  const docs = join(home, 'Dokumente');
  let app;

  const helpers = `
    const navRow = (name) => [...document.querySelectorAll('.fv-nav-row[aria-level="1"]')].find((r) => r.querySelector('.fv-nav-label')?.textContent === name);
    const menuItem = (text) => [...document.querySelectorAll('.ui-menu [role^="menuitem"]')].find((e) => e.textContent.trim().startsWith(text));
    const rowOf = (name) => [...document.querySelectorAll('.fv-row')].find((r) => r.querySelector('.fv-label')?.textContent === name);
  `;
  const page = (body, ...args) => app.exec(`${helpers}; const args = arguments; ${body}`, ...args);
  const menuOn = (name) => page(`const r = navRow(args[0]); const b = r.getBoundingClientRect(); r.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: b.x + 20, clientY: b.y + 8 })); return true;`, name);
  const choose = async (text) => {
    await app.waitFor(`${helpers}; return !!menuItem(${JSON.stringify(text)})`, 10000);
    await page(`menuItem(args[0]).click(); return true;`, text);
  };

  before(async () => {
    mkdirSync(join(home, '.config'), { recursive: true });
    writeFileSync(join(home, '.config/user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n');
    mkdirSync(join(docs, 'Rechnungen'), { recursive: true });
    writeFileSync(join(docs, 'Brief.txt'), 'Sehr geehrte Damen und Herren');
    writeFileSync(join(docs, 'Rechnungen', 'R-1.txt'), 'eins');
    app = await launch({ profile });
    await startMirror(app);
    await app.exec(
      `const t = window.__drovantaTest;
       t.store.applyExternal((d) => {
         d.me = d.me || 'u1';
         d.fileRoots = [{ id: 'root:personal:' + d.me, kind: 'personal', ownerId: d.me, label: 'Persönlich' }];
         d.files = [];
       });
       return t.mirror.settled().then(() => true);`,
    );
    await app.exec('location.hash = "#/personal/files"; return true;');
    await app.waitFor(`${helpers}; return !!navRow('Persönlich')`, 30000);
  });
  after(async () => {
    await app?.close();
  });

  test('the documents folder is added from the system, listed from disk, and removed without touching it', async () => {
    await menuOn('Persönlich');
    await choose('Add folder');
    await choose('Documents');
    await app.waitFor(`${helpers}; return !!rowOf('Brief.txt') && !!rowOf('Rechnungen')`, 30000);
    const root = await app.exec(
      `const s = window.__drovantaTest.store.getState(); const dev = window.__drovantaTest.platform.info.deviceId;
       const r = s.fileRoots.find((x) => x.extra && x.extra.preset === 'documents');
       return r ? { id: r.id, path: r.localPaths && r.localPaths[dev], auto: !!r.extra.auto, label: r.label } : null;`,
    );
    assert.deepEqual({ path: root?.path, auto: root?.auto, label: root?.label }, { path: docs, auto: true, label: 'Documents' }, 'the known folder became the root');
    await app.screenshot('myfiles-documents');

    await menuOn('Documents');
    await choose('Remove from My files');
    await app.waitFor(`${helpers}; return !navRow('Documents')`, 10000);
    await app.exec('return window.__drovantaTest.mirror.settled().then(() => true)');
    const left = await app.exec(`const s = window.__drovantaTest.store.getState(); return s.files.filter((f) => f.rootId === arguments[0]).length + s.fileRoots.filter((r) => r.id === arguments[0]).length;`, root.id);
    assert.equal(left, 0, 'root and records are gone from the state');
    // Give the mirror a moment more: nothing of the folder may be deleted or trashed.
    await new Promise((r) => setTimeout(r, 1500));
    await app.exec('return window.__drovantaTest.mirror.settled().then(() => true)');
    assert.equal(readFileSync(join(docs, 'Brief.txt'), 'utf8'), 'Sehr geehrte Damen und Herren');
    assert.ok(existsSync(join(docs, 'Rechnungen', 'R-1.txt')), 'the subfolder stays on disk');
    assert.ok(!existsSync(join(home, '.local/share/Trash/files/Brief.txt')), 'nothing went to the desktop trash');
  });
});
