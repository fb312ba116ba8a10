// The main window's own title bar on the demo data, under a real window
// manager: its buttons minimise, maximise, restore and close the window
// through the shell, and dragging the title bar with the pointer moves it.
// Run with: e2e/desktop/run.sh e2e/desktop/titlebar.test.mjs
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch } from './webdriver.mjs';
import { have, startWindowManager, xdo } from './xdesktop.mjs';
import { until as waitUntil } from './wait.mjs';

const tools = have('openbox') && have('xdotool');

let wm;
let app;
before(async () => {
  if (!tools) return;
  wm = await startWindowManager();
  app = await launch();
  await app.waitFor('return !!(window.__drovantaTest?.store && document.querySelector("#app-ready") && document.querySelector(".winctl"))', 30000);
  await app.waitFor('return window.__drovantaTest.store.getState().projects.length > 0', 20000);
});
after(async () => {
  await app?.close();
  wm?.kill('SIGTERM');
});

const state = (name) => app.invoke(`plugin:window|${name}`).then((r) => r.value);
const until = (what, check, timeoutMs = 5000) => waitUntil(what, check, timeoutMs, 100);
// A click on one of the page's window buttons, as the page's own handler receives it.
const TEXTS = {
  de: { buttons: ['Minimieren', 'Maximieren', 'Schließen'], restore: 'Verkleinern', maximize: 'Maximieren' },
  en: { buttons: ['Minimize', 'Maximize', 'Close'], restore: 'Restore down', maximize: 'Maximize' },
};
const texts = async () => TEXTS[(await app.exec('return document.documentElement.lang')) === 'en' ? 'en' : 'de'];
const maxLabel = (label) => app.waitFor(`return document.querySelector('.winctl-btn[data-action="maximize"]').getAttribute("aria-label") === ${JSON.stringify(label)}`);
const press = (action) => app.exec(`document.querySelector('.winctl-btn[data-action="${action}"]').click(); return true;`);

test('the title bar carries the window buttons and shows the demo data', { skip: !tools && 'openbox and xdotool are not installed' }, async () => {
  const labels = await app.exec('return [...document.querySelectorAll(".winctl-btn")].map((b) => b.getAttribute("aria-label"))');
  assert.deepEqual(labels, (await texts()).buttons);
  const rows = await app.exec('return document.querySelectorAll(".sidebar .project-row").length');
  assert.ok(rows > 0, 'the sidebar lists the demo projects');
  const { png } = await app.screenshot('titlebar-demo-window');
  assert.ok(png.length > 10000);
});

test('inside the desktop host the account menu saves the log bundle as a ZIP and says where', { skip: !tools && 'openbox and xdotool are not installed' }, async () => {
  const en = (await app.exec('return document.documentElement.lang')) === 'en';
  const save = en ? 'Save logs as ZIP' : 'Protokoll als ZIP speichern';
  await app.exec('document.querySelector(".titlebar-account").click(); return true;');
  await app.waitFor('return !!document.querySelector(".ui-menu")');
  const names = await app.exec('return [...document.querySelectorAll(".ui-menu [role=menuitem]")].map((e) => e.textContent.trim())');
  await app.screenshot('titlebar-account-menu');
  // The log entry is the host's own; the about entry comes with its dialog.
  assert.ok(names.includes(save), `the log entry is in ${JSON.stringify(names)}`);
  assert.ok(names.some((n) => n.startsWith(en ? 'About' : 'Über')), `the about entry is in ${JSON.stringify(names)}`);
  await app.exec(`[...document.querySelectorAll(".ui-menu [role=menuitem]")].find((e) => e.textContent.trim() === ${JSON.stringify(save)}).click(); return true;`);
  const saved = en ? 'Logs saved: ' : 'Protokoll gespeichert: ';
  const text = await app.waitFor(`return [...document.querySelectorAll('.app-toast-text')].map((t) => t.textContent).find((t) => t.includes(${JSON.stringify(saved)}))`, 30000);
  const path = text.slice(text.indexOf(saved) + saved.length).trim();
  const { readFileSync } = await import('node:fs');
  assert.equal(readFileSync(path).subarray(0, 2).toString('latin1'), 'PK', `a ZIP at ${path}`);
});

test('dragging an empty part of the title bar moves the window', { skip: !tools && 'openbox and xdotool are not installed' }, async () => {
  const before = await app.windowRect();
  // An empty spot of the title bar: right of the brand, left of the search button.
  const spot = await app.exec(`
    const bar = document.querySelector('.titlebar').getBoundingClientRect();
    const search = (document.querySelector('.titlebar-search') ?? document.querySelector('.titlebar-history')).getBoundingClientRect();
    return { x: Math.round((document.querySelector('.brand').getBoundingClientRect().right + search.left) / 2), y: Math.round(bar.top + bar.height / 2) };`);
  const x = before.x + spot.x;
  const y = before.y + spot.y;
  xdo('mousemove', x, y);
  await sleep(200);
  xdo('mousedown', 1);
  await sleep(200);
  // Past the drag threshold the page asks the shell to start the drag; from there the
  // window manager moves the window with the pointer.
  xdo('mousemove', x + 10, y);
  await sleep(600);
  for (let i = 1; i <= 10; i++) {
    xdo('mousemove', x + 10 + 15 * i, y + 8 * i);
    await sleep(40);
  }
  await sleep(300);
  xdo('mouseup', 1);
  let last = before;
  const after = await until('the window moved by the pointer\'s way after the threshold', async () => {
    const r = (last = await app.windowRect());
    return Math.abs(r.x - before.x - 150) <= 16 && Math.abs(r.y - before.y - 80) <= 16 ? r : null;
  }).catch((e) => assert.fail(`${e.message}: from ${JSON.stringify(before)} to ${JSON.stringify(last)}`));
  assert.equal(after.width, before.width);
  assert.equal(after.height, before.height);
});

test('a double click on the title bar maximises; the buttons restore, maximise, minimise and close', { skip: !tools && 'openbox and xdotool are not installed' }, async () => {
  assert.equal(await state('is_maximized'), false);
  await press('maximize');
  await until('maximised', () => state('is_maximized'));
  // The restore glyph and label follow the window's state.
  await maxLabel((await texts()).restore);
  const big = await app.windowRect();
  assert.ok(big.width > 1440 && big.height > 900, JSON.stringify(big));
  await press('maximize');
  await until('restored', async () => !(await state('is_maximized')));
  await maxLabel((await texts()).maximize);
  const back = await app.windowRect();
  assert.deepEqual([back.width, back.height], [1440, 900]);

  // A double click on an empty part of the bar toggles maximise as well.
  const r = await app.windowRect();
  const spot = await app.exec('const b = document.querySelector(".titlebar").getBoundingClientRect(); return { x: Math.round(b.width * 0.45), y: Math.round(b.height / 2) };');
  xdo('mousemove', r.x + spot.x, r.y + spot.y);
  await sleep(150);
  xdo('click', '--repeat', 2, '--delay', 80, 1);
  await until('maximised by double click', () => state('is_maximized'));
  await press('maximize');
  await until('restored again', async () => !(await state('is_maximized')));

  await press('minimize');
  await until('minimised', () => state('is_minimized'));
  await app.invoke('plugin:window|unminimize');
  await until('shown again', async () => !(await state('is_minimized')));

  // Close: the window goes away through the shell.
  const id = xdo('search', '--onlyvisible', '--name', 'drov:anta');
  assert.ok(id, 'the window is on screen');
  await press('close');
  await until('window gone', async () => {
    try {
      return xdo('search', '--onlyvisible', '--name', 'drov:anta') === '';
    } catch {
      return true;
    }
  }, 10000);
});
