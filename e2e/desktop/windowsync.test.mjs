// The window protocol between the main window and a project window on the demo data: a change
// in either shows in the other, undo and redo work from the project window, a change the main
// window refuses goes back in the project window with a toast and a log line, and signing out
// closes the project windows.
// Run with: e2e/desktop/run.sh e2e/desktop/windowsync.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { intoPlaceWindow, projectWithTask, windowSession } from './xdesktop.mjs';
import { until } from './wait.mjs';

const session = windowSession();
const { skip } = session;

let app;
let mainHandle;
let followerHandle;
let project;
before(async () => {
  if (skip) return;
  ({ app, main: mainHandle } = await session.start());
  project = await projectWithTask(app);
});

const inMain = () => app.call('POST', '/window', { handle: mainHandle });
const inFollower = () => app.call('POST', '/window', { handle: followerHandle });
const taskTitle = (id) => app.exec('return window.__drovantaTest.store.getState().tasks.find((t) => t.id === arguments[0])?.title ?? null', id);
const rename = (id, title, label) =>
  app.exec(`const [id, title, label] = arguments;
    const before = Date.now();
    window.__drovantaTest.store.mutate(label, (d) => { d.tasks.find((t) => t.id === id).title = title; });
    return before;`, id, title, label);


test('a project window follows the main window and its change shows there within 100 ms', { skip }, async () => {
  followerHandle = await intoPlaceWindow(app, mainHandle, { ort: { kind: 'project', id: project.id }, title: project.name });
  await until('the window title', async () => (await app.exec('return document.title')) === `${project.name} – drov:anta Zivevuve`);

  // The main window notes when it sees the change, by the wall clock both windows share.
  await inMain();
  await app.exec(`const id = arguments[0];
    window.__seen = null;
    const s = window.__drovantaTest.store;
    const off = s.subscribe(() => {
      if (s.getState().tasks.find((t) => t.id === id)?.title === 'Aus dem Projektfenster') { window.__seen = Date.now(); off(); }
    });
    return true;`, project.task);
  await inFollower();
  const sentAt = await rename(project.task, 'Aus dem Projektfenster', 'Aufgabe umbenannt');
  await inMain();
  const seenAt = await until('seen in the main window', () => app.exec('return window.__seen'));
  assert.ok(seenAt - sentAt <= 100, `shown after ${seenAt - sentAt} ms`);
  assert.equal(await app.exec('return window.__drovantaTest.store.undoLabel()'), 'Aufgabe umbenannt');

  // Undo and redo from the project window act on the main window's history.
  await inFollower();
  await app.exec('window.__drovantaTest.store.undo(); return true');
  await until('undone in the project window', async () => (await taskTitle(project.task)) !== 'Aus dem Projektfenster');
  await inMain();
  assert.notEqual(await taskTitle(project.task), 'Aus dem Projektfenster');
  // The main window's change reaches the project window.
  await app.exec('window.__drovantaTest.store.redo(); return true');
  await inFollower();
  await until('redone in the project window', async () => (await taskTitle(project.task)) === 'Aus dem Projektfenster');
});

test('a change the main window refuses goes back in the project window with a toast; the next applies', { skip }, async () => {
  await inMain();
  await app.exec('window.__drovantaTest.refuseWindowChange = (name) => name === "Verweigert"; return true');
  await inFollower();
  const before = await taskTitle(project.task);
  await rename(project.task, 'Nie gespeichert', 'Verweigert');
  const toast = await until('the toast', () =>
    app.exec('return [...document.querySelectorAll(".toast, [role=status]")].map((e) => e.textContent).find((t) => /Nicht gespeichert|Not saved/.test(t)) ?? null'));
  assert.match(toast, /(Nicht gespeichert|Not saved): Verweigert – Testverweigerung/);
  await until('the title went back', async () => (await taskTitle(project.task)) === before);
  const { file } = await app.screenshot('windowsync-refused-toast');
  assert.ok(file);
  await rename(project.task, 'Danach gespeichert', 'Erlaubt');
  await inMain();
  await until('the next change applied', async () => (await taskTitle(project.task)) === 'Danach gespeichert');
  const log = readFileSync(join(app.profile.dirs.data, 'app.log'), 'utf8');
  assert.match(log, /Änderung aus dem Projektfenster nicht übernommen: Testverweigerung/);
});

test('signing out in the main window closes the project window', { skip }, async () => {
  await inMain();
  await app.exec('window.__drovantaTest.store.resetSignedOut(); return true');
  await until('no project window left', async () => {
    const list = await app.invoke('fenster_liste');
    return list.ok && list.value.length === 0;
  });
});
