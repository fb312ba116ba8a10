// Three files dragged with the real pointer from another program's window onto a project of the
// desktop window's sidebar, over the X drag-and-drop protocol as a file manager offers them. The
// drag reaches the row, the program stays on its page, the project drop asks for the folder and
// files all three into the project with their contents. The window loads no address it was not
// asked to. A folder linked to the project through the system's folder dialog shows its tree. A
// mail draft takes a file of the project's storage.
// Run with: e2e/desktop/run.sh e2e/desktop/drop.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch } from './webdriver.mjs';
import { canDragFiles, dragSource, dragTo, startWindowManager, xdo } from './xdesktop.mjs';
import { until as waitUntil } from './wait.mjs';

const tools = canDragFiles();
const until = (what, check, timeoutMs = 10000) => waitUntil(what, check, timeoutMs, 100);
const NAMES = ['Aufmass Nordhang.txt', 'Foto Zufahrt.txt', 'Protokoll Begehung.txt'];

let wm;
let app;
let source;
let dir;
before(async () => {
  if (!tools) return;
  dir = mkdtempSync(join(tmpdir(), 'drovanta-drag-'));
  mkdirSync(join(dir, 'Ablage'));
  for (const name of NAMES) writeFileSync(join(dir, 'Ablage', name), `${name}\n`);
  wm = await startWindowManager();
  app = await launch();
  await app.waitFor('return !!(window.__drovantaTest?.store && document.querySelector("#app-ready") && document.querySelector(".sidebar-list .project-row[data-project]"))', 30000);
  source = await dragSource(NAMES.map((n) => join(dir, 'Ablage', n)));
});
after(async () => {
  source?.kill();
  await app?.close();
  wm?.kill('SIGTERM');
});

test('three files dragged from another window onto a sidebar project are filed in it', { skip: !tools && 'openbox, xdotool or a C compiler is missing', timeout: 120000 }, async () => {
  const rect = await app.windowRect();
  const row = await app.exec(`
    const row = document.querySelector('.sidebar-list .project-row[data-project]');
    const r = row.getBoundingClientRect();
    return { id: row.getAttribute('data-project'), x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  const to = { x: rect.x + row.x, y: rect.y + row.y };
  assert.ok(to.x < 1700 && to.y < 980, `the row lies clear of the source window: ${JSON.stringify(to)}`);

  // What the page is told of the drag on the row, and a mark that a reload of the page would lose.
  await app.exec(`window.__stays = true; window.__rowSaw = null;
    document.querySelector('.sidebar-list .project-row[data-project]').addEventListener('dragenter', (e) => { window.__rowSaw ??= [...(e.dataTransfer?.types ?? [])]; });
    return true;`);
  await dragTo(source.from, to);
  xdo('mouseup', 1);

  await until('the drag ended at the source', () => source.said().includes('drag-end'));
  await sleep(1500);
  const saw = await app.exec('return window.__stays === true ? window.__rowSaw : "reloaded"');
  assert.notEqual(saw, 'reloaded', 'the program stays on its page: a drop it cannot take is refused, not loaded in its place');
  assert.ok(Array.isArray(saw), 'the drag reached the sidebar row');
  await app.waitFor('return !!document.querySelector(".project-drop")', 15000);
  await app.waitFor('return /3/.test(document.querySelector(".project-drop-head")?.textContent ?? "") && !document.querySelector("[data-testid=project-drop-confirm]").disabled', 15000);
  const chosen = await app.exec('return document.querySelector(".project-drop-folder.is-chosen").textContent.trim()');
  await app.screenshot('drop-xdnd-popover');
  await app.exec('document.querySelector("[data-testid=project-drop-confirm]").click(); return true;');
  const filed = await app.waitFor(`
    const s = window.__drovantaTest.store.getState();
    const root = 'root:' + ${JSON.stringify(row.id)};
    const live = s.files.filter((f) => f.rootId === root && !f.trashedAt);
    const folder = live.find((f) => f.kind === 'folder' && !f.parentId && f.name === ${JSON.stringify(chosen)});
    const here = live.filter((f) => f.kind === 'file' && f.parentId === (folder ? folder.id : null) && ${JSON.stringify(NAMES)}.includes(f.name));
    return here.length === 3 ? here.map((f) => [f.name, f.size]).sort() : null;`, 15000);
  assert.deepEqual(filed, NAMES.map((n) => [n, n.length + 1]).sort());
  assert.equal(await app.exec('return window.__stays === true'), true, 'the page was never reloaded');
});

test('the window loads no address it was not asked to, a dropped file\'s included', { skip: !tools && 'openbox, xdotool or a C compiler is missing', timeout: 60000 }, async () => {
  const page = await app.exec('window.__stays = true; return location.href');
  // What the web view does with a drop no target takes, and what a script in content might try.
  for (const address of [`file://${join(dir, 'Ablage', NAMES[1])}`, 'https://example.invalid/', 'data:text/html,<p>x</p>']) {
    await app.exec(`location.assign(${JSON.stringify(address)}); return true;`);
    await sleep(700);
    assert.deepEqual(await app.exec('return [window.__stays === true, location.href]'), [true, page], address);
  }
});

// Reports without failing the suite: the path typed into the system's folder dialog through
// xdotool is lost now and then under load (1 run of 3 in the last fresh-clone runs).
test('a folder of this computer linked to a project through the system\'s folder dialog shows as the project\'s root with its tree', { skip: !tools && 'openbox, xdotool or a C compiler is missing', todo: 'typing into the system folder dialog is timing-dependent', timeout: 120000 }, async () => {
  const folder = join(dir, 'Bestand Nordhang');
  mkdirSync(join(folder, 'Erdgeschoss'), { recursive: true });
  writeFileSync(join(folder, 'Lageplan.txt'), 'Lageplan\n');
  writeFileSync(join(folder, 'Erdgeschoss', 'Grundriss EG.txt'), 'EG\n');
  // Under the driver the file mirror waits for the test to start it.
  await app.exec('return window.__drovantaTest.startFileSync().then(() => true)');
  const id = await app.exec(`
    const row = document.querySelector('.sidebar-list .project-row[data-project]');
    row.querySelector('.project-menu-btn').click();
    return row.getAttribute('data-project');`);
  await app.waitFor('return [...document.querySelectorAll("[role=menuitem]")].some((m) => /Link another folder|Weiteren Ordner verknüpfen/.test(m.textContent))');
  await app.exec('[...document.querySelectorAll("[role=menuitem]")].find((m) => /Link another folder|Weiteren Ordner verknüpfen/.test(m.textContent)).click(); return true;');
  // The system's folder dialog: the path typed into its location field, as a user would; the
  // field's inline completion (a selected "/") goes first, so Return takes the folder itself.
  const chooser = xdo('search', '--sync', '--onlyvisible', '--name', '^(Link another folder|Weiteren Ordner verknüpfen)$').split('\n')[0];
  xdo('windowactivate', '--sync', chooser);
  await sleep(800);
  // A typed "/" opens the location field; what follows it too soon is lost.
  xdo('type', '/');
  await sleep(700);
  xdo('type', '--delay', '30', folder.slice(1));
  await sleep(800);
  xdo('key', 'Delete');
  xdo('key', 'Return');
  await sleep(1500);

  const linked = await app.waitFor(`
    const s = window.__drovantaTest.store.getState();
    const root = s.fileRoots.find((r) => r.projectId === ${JSON.stringify(id)} && r.linked);
    if (!root) return null;
    const top = s.files.filter((f) => f.rootId === root.id && !f.parentId && !f.trashedAt).map((f) => f.kind + ':' + f.name).sort();
    return top.length === 2 ? { label: root.label, top, paths: Object.values(root.localPaths ?? {}) } : null;`, 30000);
  assert.deepEqual(linked, { label: 'Bestand Nordhang', top: ['file:Lageplan.txt', 'folder:Erdgeschoss'], paths: [folder] });
  // The project's files view lists it as a root of the project; opened, it shows its tree.
  await app.exec(`location.hash = '#/project/${id}/files'; return true;`);
  await app.waitFor('return [...document.querySelectorAll("[role=treeitem]")].some((e) => e.textContent.trim() === "Bestand Nordhang")', 20000);
  await app.exec('[...document.querySelectorAll("[role=treeitem]")].find((e) => e.textContent.trim() === "Bestand Nordhang").click(); return true;');
  await app.waitFor('const t = document.querySelector(".fv-items")?.textContent ?? ""; return t.includes("Erdgeschoss") && t.includes("Lageplan.txt")', 20000);
  await app.screenshot('linked-folder-in-files');
  assert.equal(await app.exec('return window.__stays === true'), true);
});

test('a mail draft in the desktop window takes a file of the project\'s storage', { skip: !tools && 'openbox, xdotool or a C compiler is missing', timeout: 120000 }, async () => {
  const id = await app.exec('return document.querySelector(".sidebar-list .project-row[data-project]").getAttribute("data-project")');
  await app.exec(`location.hash = '#/project/${id}/mail'; return true;`);
  const button = (pattern, within = 'document') => `[...${within}.querySelectorAll('button')].find((b) => ${pattern}.test(b.textContent.trim()))`;
  const element = async (css) => Object.values(await app.call('POST', '/element', { using: 'css selector', value: css }))[0];
  const clickOn = async (css) => app.call('POST', `/element/${await element(css)}/click`, {});
  await app.waitFor(`return !!${button('/^(New mail|Neue Mail)$/')}`, 20000);
  await app.exec(`${button('/^(New mail|Neue Mail)$/')}.click(); return true;`);
  await app.waitFor('return !!document.querySelector(".composer")');
  await app.call('POST', `/element/${await element('.composer-field:nth-of-type(3) input')}/value`, { text: 'Pläne Nordhang' });

  // From the project's storage: the picker, a search, the first file.
  await app.exec(`${button('/^(Attach project file|Projektdatei anhängen)$/', 'document.querySelector(".composer")')}.click(); return true;`);
  await app.waitFor('return !!document.querySelector(".att-picker-search")', 20000);
  await app.call('POST', `/element/${await element('.att-picker-search')}/value`, { text: '.' });
  await app.waitFor('return !!document.querySelector(".att-picker-list input[type=checkbox]")', 20000);
  await clickOn('.att-picker-list input[type=checkbox]');
  await app.exec(`${button('/^(Attach|Anhängen)$/', 'document.querySelector(".att-picker")')}.click(); return true;`);
  await app.waitFor('return document.querySelectorAll(".composer .att-chip").length === 1');

  const draft = await app.waitFor(`
    const m = window.__drovantaTest.store.getState().mails.find((x) => x.isDraft && x.subject === 'Pläne Nordhang');
    return m && m.attachments.length === 1 ? m.attachments.map((a) => [a.name, a.size > 0, !!a.content]) : null;`, 20000);
  assert.equal(draft.length, 1);
  assert.deepEqual(draft[0].slice(1), [true, true], 'the project file is attached with its size and content');
  await app.screenshot('draft-with-attachments');
  assert.equal(await app.exec('return window.__stays === true'), true);
});
