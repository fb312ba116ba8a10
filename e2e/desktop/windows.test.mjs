// Secondary windows under a real window manager: the host opens a place's window once, places
// it at a drop point inside the screen or at its saved rectangle, finds the focused window under
// a point and tells the main window of every window that goes.
// Run with: e2e/desktop/run.sh e2e/desktop/windows.test.mjs
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch } from './webdriver.mjs';
import { openPlace, windowSession, xdo } from './xdesktop.mjs';
import { until as waitUntil } from './wait.mjs';

const session = windowSession({ tools: ['openbox', 'xdotool'] });
const { skip } = session;
const SCREEN = { width: 1920, height: 1200 };

let app;
let demo;
let dragged;
before(async () => {
  if (skip) return;
  ({ app } = await session.start());
  // Every "dv-fenster:zu" the main window hears.
  demo = await app.exec(`const s = window.__drovantaTest.store.getState();
    return { projects: s.projects.slice(0, 2).map((p) => ({ id: p.id, name: p.name })), company: s.company.name };`);
  await app.exec('window.__closed = []; window.__drovantaShell.listen("dv-fenster:zu", (label) => window.__closed.push(label)); return true;');
});

const labelOf = (text) => 'fenster-' + createHash('sha256').update(text).digest('hex').slice(0, 14);
const open = (args) => openPlace(app, { title: 'Test', ...args });

const until = (what, check, timeoutMs = 15000) => waitUntil(what, check, timeoutMs, 150);

// The X window of a title, once it is mapped, and its rectangle. The window's page sets the
// title to its place's name.
async function xwindow(title) {
  return until(`window ${title}`, async () => xdo('search', '--onlyvisible', '--name', `^${title} – drov:anta Zivevuve$`).split('\n')[0]);
}
function rect(id) {
  const out = Object.fromEntries(xdo('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return { x: +out.X, y: +out.Y, width: +out.WIDTH, height: +out.HEIGHT };
}

test('a project dropped at the screen edge opens once, pulled inside the screen', { skip }, async () => {
  const p = demo.projects[1];
  const first = await open({ ort: { kind: 'project', id: p.id }, title: 'Rand', at: [SCREEN.width - 10, 300] });
  assert.deepEqual(first, { ok: true, value: labelOf(`projekt:${p.id}`) });
  const id = await xwindow(p.name);
  const r = await until('placed', async () => {
    const g = rect(id);
    return g.x + g.width <= SCREEN.width && g.width > 0 ? g : null;
  });
  assert.equal(r.x + r.width, SCREEN.width, 'pulled back to the right edge');
  assert.equal(r.y, 300 - 18);
  assert.equal(r.width, 1100);

  // The same place again: the same label, no second window, the place unchanged.
  const again = await open({ ort: { kind: 'project', id: p.id }, title: 'Anders', at: [400, 400] });
  assert.deepEqual(again, first);
  assert.deepEqual(rect(id), r);
  const list = await app.invoke('fenster_liste');
  assert.deepEqual(list.value, [labelOf(`projekt:${p.id}`)]);
});

test('refused places answer their reason and open nothing', { skip }, async () => {
  assert.deepEqual(await open({ ort: { kind: 'scope', scope: 'team' } }), { ok: false, error: 'unbekannter Bereich team' });
  assert.deepEqual(await open({ ort: { kind: 'project', id: '' } }), { ok: false, error: 'Projekt fehlt' });
  assert.deepEqual((await app.invoke('fenster_liste')).value, [labelOf(`projekt:${demo.projects[1].id}`)]);
});

test('a saved rectangle on the screen is used; the focused window under a point wins', { skip }, async () => {
  const geometry = { x: 300, y: 200, width: 900, height: 600, maximized: false };
  const opened = await open({ ort: { kind: 'scope', scope: 'company' }, title: 'Firma', geometry });
  assert.deepEqual(opened, { ok: true, value: labelOf('bereich:company') });
  const id = await xwindow(demo.company);
  await until('at its rectangle', async () => {
    const g = rect(id);
    return g.x === 300 && g.y === 200 && g.width === 900 && g.height === 600;
  });
  // The point lies in the main window and in the company window.
  const main = await app.windowRect();
  const point = { x: 350, y: 250 };
  assert.ok(point.x >= main.x && point.y >= main.y, 'the main window covers the point');
  xdo('windowactivate', '--sync', id);
  assert.equal((await until('company focused', async () => (await app.invoke('fenster_unter', point)).value === labelOf('bereich:company') || null)), true);
  await app.invoke('fenster_haupt_zeigen');
  assert.equal(await until('main focused', async () => (await app.invoke('fenster_unter', point)).value === 'main' || null), true);
  // Nothing outside every window.
  const none = await app.invoke('fenster_unter', { x: -5000, y: -5000 });
  assert.deepEqual(none, { ok: true, value: null });
});

test('a window that goes tells the main window its label once', { skip }, async () => {
  const label = labelOf('bereich:company');
  // As the window's own close control asks: a close request, which the host does not refuse.
  assert.equal((await app.invoke('plugin:window|close', { label })).ok, true);
  await until('the main window heard it', () => app.exec('return window.__closed.length > 0'));
  await sleep(300);
  assert.deepEqual(await app.exec('return window.__closed'), [label]);
  assert.deepEqual((await app.invoke('fenster_liste')).value, [labelOf(`projekt:${demo.projects[1].id}`)]);
});

test('a project row dragged out of the main window opens the project at the drop point, pulled inside', { skip }, async () => {
  await app.waitFor('return document.querySelectorAll(".sidebar .project-row").length > 0', 20000);
  // A project whose window is not open yet.
  const row = await app.exec(`const r = [...document.querySelectorAll(".sidebar .project-row")].find((e) => e.dataset.project !== arguments[0]);
    const b = r.getBoundingClientRect();
    return { id: r.dataset.project, x: b.left + b.width / 2, y: b.top + b.height / 2 };`, demo.projects[1].id);
  const name = await app.exec('return window.__drovantaTest.store.getState().projects.find((p) => p.id === arguments[0]).name', row.id);
  const win = await app.windowRect();
  const from = { x: Math.round(win.x + row.x), y: Math.round(win.y + row.y) };
  const drop = { x: SCREEN.width - 5, y: 400 };
  assert.ok(drop.x > win.x + win.width, 'the drop point lies outside the main window');
  xdo('mousemove', from.x, from.y);
  xdo('mousedown', 1);
  for (let i = 1; i <= 12; i++) {
    xdo('mousemove', Math.round(from.x + ((drop.x - from.x) * i) / 12), Math.round(from.y + ((drop.y - from.y) * i) / 12));
    await sleep(40);
  }
  xdo('mouseup', 1);
  const label = labelOf(`projekt:${row.id}`);
  await until('the project window', async () => ((await app.invoke('fenster_liste')).value ?? []).includes(label));
  const id = await xwindow(name);
  const r = await until('placed', async () => {
    const g = rect(id);
    return g.width > 0 && g.x + g.width <= SCREEN.width ? g : null;
  });
  assert.equal(r.x + r.width, SCREEN.width, 'pulled back inside the right edge');
  assert.equal(r.y, drop.y - 18);
  dragged = { xid: id, project: row.id, name };
});

test('a moved project window opens at the same place after a restart', { skip }, async () => {
  xdo('windowmove', dragged.xid, 260, 160);
  const key = 'drovanta-projects:fenster';
  const saved = await until('the geometry saved', () =>
    app.exec('const g = JSON.parse(localStorage.getItem(arguments[0]) ?? "{}")[arguments[1]]; return g && g.x === 260 && g.y === 160 ? g : null;', key, dragged.project));
  const profile = app.profile;
  await app.close();
  // The session closes the program it holds last.
  app = session.app = await launch({ profile });
  await app.waitFor('return !!(window.__drovantaTest?.store && document.querySelector("#app-ready"))', 30000);
  // As the user opens it: the project row's menu, "open in new window".
  await app.waitFor('return !!document.querySelector(`.sidebar .project-row[data-project="${arguments[0]}"]`)'.replace('arguments[0]', JSON.stringify(dragged.project)));
  await app.exec(`const r = document.querySelector('.sidebar .project-row[data-project="' + arguments[0] + '"]');
    const b = r.getBoundingClientRect();
    r.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: b.left + 5, clientY: b.top + 5 }));
    return true;`, dragged.project);
  await app.waitFor('return [...document.querySelectorAll("[role=menuitem]")].some((e) => /In eigenem Fenster öffnen|Open in new window/.test(e.textContent))');
  await app.exec('[...document.querySelectorAll("[role=menuitem]")].find((e) => /In eigenem Fenster öffnen|Open in new window/.test(e.textContent)).click(); return true;');
  const id = await xwindow(dragged.name);
  await until('at the saved rectangle', async () => {
    const g = rect(id);
    return g.x === saved.x && g.y === saved.y && g.width === saved.width && g.height === saved.height;
  });
});
