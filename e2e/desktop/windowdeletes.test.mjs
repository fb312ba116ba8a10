// Deleting from the company's own window over real folders: a folder with content that the user
// agreed to move to the trash there goes to the desktop trash through the main window's file
// mirror; a folder with content trashed there without the question stays on the disk and comes
// back, with the main window's toast.
// Run with: e2e/desktop/run.sh e2e/desktop/windowdeletes.test.mjs
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { companyRootAt, filesList, put } from './filesPage.mjs';
import { freshProfile, launch, startMirror } from './webdriver.mjs';
import { have, intoPlaceWindow, startWindowManager } from './xdesktop.mjs';

const tools = have('openbox');
const skip = !tools && 'openbox is not installed';

const profile = freshProfile();
const firma = join(profile.dirs.home, 'Firma');
const trash = join(profile.dirs.home, '.local/share/Trash');
let wm;
let app;
let mainHandle;
let followerHandle;

const list = filesList(() => app, `
  const buttonIn = (sel, texts) => [...document.querySelectorAll(sel + ' button, ' + sel + ' [role^="menuitem"]')].find((b) => texts.some((t) => b.textContent.trim().startsWith(t)));
  const dialogTitle = () => [...document.querySelectorAll('[role="dialog"]')].map((d) => d.textContent).join(' | ');
`);
const { helpers, page, waitRow, press } = list;
const inMain = () => app.call('POST', '/window', { handle: mainHandle });
const inFollower = () => app.call('POST', '/window', { handle: followerHandle });
const trashed = () => (existsSync(join(trash, 'files')) ? readdirSync(join(trash, 'files')) : []);
const nodeOf = (name) => app.exec('return window.__drovantaTest.store.getState().files.find((f) => f.name === arguments[0]) ?? null', name);

async function until(what, check, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await check().catch(() => null);
    if (v) return v;
    if (Date.now() > end) assert.fail(`timed out: ${what}`);
    await sleep(100);
  }
}

before(async () => {
  if (!tools) return;
  put(join(firma, 'Akten', 'a.txt'), 'a');
  put(join(firma, 'Akten', 'b.txt'), 'b');
  put(join(firma, 'Mappe', 'x.txt'), 'x');
  wm = await startWindowManager();
  app = await launch({ profile });
  await startMirror(app);
  await companyRootAt(app, firma);
  await app.exec('location.hash = "#/company/files"; return true;');
  await waitRow('Akten', 30000);
  // Both folders' contents are known, so the company window sees them as folders with content.
  await app.exec(`const t = window.__drovantaTest;
    const ids = t.store.getState().files.filter((f) => f.name === 'Akten' || f.name === 'Mappe').map((f) => f.id);
    return Promise.all(ids.map((id) => t.mirror.ensureListed('root:company', id))).then(() => t.mirror.settled()).then(() => true);`);
  await app.waitFor('return window.__drovantaTest.store.getState().files.filter((f) => f.name === "a.txt" || f.name === "x.txt").length === 2', 15000);
  mainHandle = await app.call('GET', '/window');
  followerHandle = await intoPlaceWindow(app, mainHandle, { ort: { kind: 'scope', scope: 'company' }, title: 'Firma', hash: '#/company/files' }, 'bereich=company');
  await app.exec('if (!location.hash.includes("/company/files")) location.hash = "#/company/files"; return true;');
  await waitRow('Akten', 30000);
});
after(async () => {
  await app?.close();
  wm?.kill('SIGTERM');
});

test('a folder with content the user agreed to trash in the company window goes to the desktop trash', { skip }, async () => {
  await inFollower();
  // The window may open in the folder last shown; the list goes up to the company's top.
  const listed = (name) => `return [...document.querySelectorAll('.fv-items .fv-row')].some((e) => e.querySelector('.fv-label')?.textContent === ${JSON.stringify(name)})`;
  if (!(await app.exec(listed('Akten')))) await press('ArrowUp', { altKey: true });
  await app.waitFor(listed('Akten'), 15000);
  // The item menu of the list's row (not the folder tree's), its Delete, then the question.
  await page(`const r = [...document.querySelectorAll('.fv-items .fv-row')].find((e) => e.querySelector('.fv-label')?.textContent === 'Akten');
    const b = r.getBoundingClientRect();
    r.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: b.left + 20, clientY: b.top + 5, button: 2 })); return true;`);
  await app.waitFor(`${helpers}; return !!buttonIn('.ui-menu', ['Löschen', 'Delete'])`, 15000);
  await page(`buttonIn('.ui-menu', ['Löschen', 'Delete']).click(); return true;`);
  await app.waitFor(`${helpers}; const t = dialogTitle(); return ['„Akten“ mit Inhalt in den Papierkorb?', 'Move “Akten” and its contents to the trash?'].some((x) => t.includes(x))`, 15000);
  await page(`buttonIn('[role="dialog"]', ['In den Papierkorb', 'Move to trash']).click(); return true;`);
  await inMain();
  await until('Akten left the disk', async () => !existsSync(join(firma, 'Akten')));
  await app.exec('return window.__drovantaTest.mirror.settled().then(() => true)');
  assert.ok(trashed().includes('Akten'), `in the desktop trash: ${trashed()}`);
  assert.ok((await nodeOf('Akten'))?.trashedAt, 'trashed in the main window too');
  assert.equal(await app.exec(`return [...document.querySelectorAll('.app-toast')].filter((e) => /nicht gelöscht|not deleted/.test(e.textContent)).length;`), 0, 'nothing held back');
});

test('a folder with content trashed in the company window without the question stays on the disk and comes back', { skip }, async () => {
  await inFollower();
  await app.exec(`const s = window.__drovantaTest.store;
    s.mutate('Gelöscht', (d) => { d.files.find((f) => f.name === 'Mappe').trashedAt = new Date().toISOString(); });
    return true;`);
  await inMain();
  await until('the held-back toast', () => app.exec(`return [...document.querySelectorAll('.app-toast')].some((e) => /nicht gelöscht|not deleted/.test(e.textContent));`));
  await app.exec('return window.__drovantaTest.mirror.settled().then(() => true)');
  assert.deepEqual(readdirSync(join(firma, 'Mappe')), ['x.txt']);
  assert.ok(!trashed().includes('Mappe'), 'not in the desktop trash');
  assert.equal((await nodeOf('Mappe'))?.trashedAt, undefined, 'back in the main window');
  await inFollower();
  await until('back in the company window', async () => (await nodeOf('Mappe'))?.trashedAt === undefined);
});
