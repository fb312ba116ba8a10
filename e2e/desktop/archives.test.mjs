// Archives that must not wedge the mirror or the page, in the real program over a real folder:
// members whose names are longer than a disk takes are named and left out while the rest is
// written, the next archive is extracted and on disk, and a 1 GiB bomb of 1 MB is refused at
// once with the web process staying small.
// Run with: e2e/desktop/run.sh e2e/desktop/archives.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { strToU8, zipSync } from 'fflate';
import { zipBomb } from '../../interface/e2e/zipBomb.mjs';
import { put } from './filesPage.mjs';
import { freshProfile, launch, startMirror } from './webdriver.mjs';

/**
 * The page's own memory: the anonymous resident bytes (RssAnon: heap, JIT, buffers; not the
 * mapped libraries) of the largest web process below the driver's process.
 */
function webProcessRss(rootPid) {
  const parent = new Map();
  const name = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      name.set(pid, stat.slice(stat.indexOf('(') + 1, close));
      parent.set(pid, stat.slice(close + 2).split(' ')[1]);
    } catch {
      // Gone meanwhile.
    }
  }
  const below = (pid) => {
    for (let p = pid; p && p !== '0' && p !== '1'; p = parent.get(p)) if (p === String(rootPid)) return true;
    return false;
  };
  let most = 0;
  for (const [pid, n] of name) {
    if (!n.startsWith('WebKitWebProces') || !below(pid)) continue;
    try {
      const kb = Number(/RssAnon:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
      most = Math.max(most, kb * 1024);
    } catch {
      // Gone meanwhile.
    }
  }
  return most;
}

describe('archives over a real folder', () => {
  const profile = freshProfile();
  const projekt = join(profile.dirs.home, 'Firma', 'Projekte', 'P1');
  let app;
  const settled = () => app.exec('return window.__drovantaTest.mirror.settled().then(() => true)');
  const helpers = `
    const rowOf = (name) => [...document.querySelectorAll('.fv-row')].find((r) => r.querySelector('.fv-label')?.textContent === name);
    const menuItem = (text) => [...document.querySelectorAll('.ui-menu [role^="menuitem"]')].find((e) => e.textContent.trim().startsWith(text));
    const toasts = () => [...document.querySelectorAll('.app-toast')].map((t) => t.textContent);
  `;
  const page = (body, ...args) => app.exec(`${helpers}; const args = arguments; ${body}`, ...args);
  const waitRow = (name, timeout = 15000) => app.waitFor(`${helpers}; return !!rowOf(${JSON.stringify(name)})`, timeout);
  const menu = async (name, entry) => {
    await page(
      `const el = rowOf(args[0]); const b = el.getBoundingClientRect();
       el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: b.x + 30, clientY: b.y + 10 })); return true;`,
      name,
    );
    await app.waitFor(`${helpers}; return !!menuItem(${JSON.stringify(entry)})`, 10000);
    await page(`menuItem(args[0]).click(); return true;`, entry);
  };
  const waitToast = (text, timeout) => app.waitFor(`${helpers}; return toasts().some((t) => t.includes(${JSON.stringify(text)}))`, timeout);
  const waitDisk = async (what, check, timeout = 20000) => {
    const end = Date.now() + timeout;
    while (!check()) {
      if (Date.now() > end) throw new Error(`on disk: ${what}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };

  before(async () => {
    put(join(projekt, 'Lang.zip'), zipSync({ [`${'a'.repeat(252)}.txt`]: strToU8('256'), [`${'b'.repeat(360)}.txt`]: strToU8('364'), 'Kurz.txt': strToU8('kurz') }));
    put(join(projekt, 'Normal.zip'), zipSync({ 'Normal/Plan.txt': strToU8('Plan A') }));
    put(join(projekt, 'Bombe.zip'), zipBomb());
    app = await launch({ profile });
    await startMirror(app);
    const id = await app.exec(
      `const [projekt] = arguments; const t = window.__drovantaTest; const dev = t.platform.info.deviceId;
       let id;
       t.store.applyExternal((d) => {
         d.me = d.me || 'u1';
         id = d.projects.find((x) => !x.archived && x.number && x.name).id;
         d.fileRoots = [{ id: 'root:' + id, kind: 'project', projectId: id, label: 'P1', location: projekt, localPaths: { [dev]: projekt } }];
         d.files = [];
       });
       return t.mirror.settled().then(() => id);`,
      projekt,
    );
    await app.exec(`location.hash = '#/project/' + arguments[0] + '/files'; return true;`, id);
    await waitRow('Normal.zip', 30000);
  });
  after(async () => {
    await app?.close();
  });

  test('names too long for the disk are reported and left out; the rest and the next archive land on disk', async () => {
    await menu('Lang.zip', 'Extract here');
    await waitToast('2 items not extracted', 15000);
    const said = (await page('return toasts();')).find((t) => t.includes('not extracted'));
    assert.match(said, /“a{20,}.*“b{20,}/, 'both long names are named');
    await app.screenshot('archives-long-names');
    await waitDisk('Kurz.txt', () => existsSync(join(projekt, 'Kurz.txt')));
    // The mirror settles: nothing it was given is retried for ever.
    await settled();
    await menu('Normal.zip', 'Extract here');
    await waitToast('“Plan.txt” extracted to', 15000);
    await settled();
    await waitDisk('Normal/Plan.txt', () => existsSync(join(projekt, 'Normal', 'Plan.txt')));
    assert.equal(readFileSync(join(projekt, 'Normal', 'Plan.txt'), 'utf8'), 'Plan A');
    assert.deepEqual(readdirSync(projekt).sort(), ['Bombe.zip', 'Kurz.txt', 'Lang.zip', 'Normal', 'Normal.zip']);
  });

  test('a 1 GiB bomb of 1 MB is refused within 2 s and the web process stays under 300 MB', async () => {
    const before = webProcessRss(app.driver.pid);
    const started = Date.now();
    await menu('Bombe.zip', 'Extract here');
    await waitToast('is not extracted', 2000);
    const took = Date.now() - started;
    await new Promise((r) => setTimeout(r, 1000));
    const rss = webProcessRss(app.driver.pid);
    console.log(`bomb refused after ${took} ms; web process ${Math.round(before / 1048576)} MB before, ${Math.round(rss / 1048576)} MB after`);
    assert.ok(rss > 0, 'the web process was found');
    assert.ok(took < 2000, `refused within 2 s (${took} ms)`);
    assert.ok(rss < 300 * 1024 * 1024, `web process under 300 MB (${Math.round(rss / 1048576)} MB)`);
    await app.screenshot('archives-bomb-refused');
    assert.deepEqual(readdirSync(projekt).filter((n) => n.startsWith('Nullen') || n === 'Bombe'), [], 'nothing of the bomb on disk');
  });
});
