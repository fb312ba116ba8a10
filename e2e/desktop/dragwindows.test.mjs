// Dragging a task out of the main window over a project window under a real window manager: the
// held mouse button keeps the drag in the main window's page while the pointer crosses the
// screen; the project window hears where the pointer is and gets the drop at the release point; back inside, the card is taken away again.
// Run with: e2e/desktop/run.sh e2e/desktop/dragwindows.test.mjs
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { intoPlaceWindow, projectWithTask, windowSession, xdo } from './xdesktop.mjs';
import { until } from './wait.mjs';

const session = windowSession({ tools: ['openbox', 'xdotool'], needs: ['drag'] });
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
function rect(id) {
  const out = Object.fromEntries(xdo('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return { x: +out.X, y: +out.Y, width: +out.WIDTH, height: +out.HEIGHT };
}

test('a task dragged out of the main window is shown over the project window and dropped there at the release point', { skip }, async () => {
  // The main window on the left half, the project window on the right.
  const mainId = await until('the main window', async () => xdo('search', '--onlyvisible', '--name', 'drov:anta Zivevuve$').split('\n')[0]);
  xdo('windowsize', mainId, 900, 800);
  xdo('windowmove', mainId, 0, 0);
  followerHandle = await intoPlaceWindow(app, mainHandle, { ort: { kind: 'project', id: project.id }, title: project.name, at: [1400, 500] });
  const followerId = await until('the project window on screen', async () => xdo('search', '--onlyvisible', '--name', `^${project.name} – drov:anta Zivevuve$`).split('\n')[0]);
  xdo('windowmove', followerId, 1000, 300);
  const there = await until('the project window placed apart', async () => {
    const r = rect(followerId);
    return r.x >= 950 ? r : null;
  });
  // What the project window hears of the drag, and where its page is on the screen.
  await app.exec(`window.__heard = [];
    for (const word of ['zeiger', 'ablegen']) window.__drovantaShell.listen('dv-fenster:' + word, (m) => window.__heard.push({ word, ...m }));
    return true;`);

  // The drag starts in the main window with the button held, as a card is picked up.
  await inMain();
  xdo('mousemove', 300, 300);
  xdo('mousedown', 1);
  await app.exec(`const [id, title] = arguments;
    window.__drovantaTest.drag.beginDrag({ kind: 'task', items: [{ kind: 'task', id, title }] }, { x: 300, y: 300 });
    return true;`, project.task, project.title);
  for (const [x, y] of [[600, 300], [950, 350], [there.x + 100, there.y + 120], [there.x + 150, there.y + 160]]) {
    xdo('mousemove', x, y);
    await sleep(120);
  }
  await inFollower();
  const shown = await until('the pointer shown in the project window', async () => {
    const heard = await app.exec('return window.__heard');
    return heard.find((m) => m.word === 'zeiger' && m.payload && m.screen.x === there.x + 150) ?? null;
  });
  assert.equal(shown.from, 'main');
  assert.deepEqual(shown.payload.items.map((i) => i.id), [project.task]);
  assert.equal(shown.payload.copy, false);

  // Released over the project window: the drop goes there, at the release point.
  xdo('mouseup', 1);
  const dropped = await until('the drop in the project window', async () => (await app.exec('return window.__heard')).find((m) => m.word === 'ablegen') ?? null);
  assert.equal(dropped.from, 'main');
  assert.deepEqual(dropped.screen, shown.screen);
  assert.equal(dropped.payload.kind, 'task');

  // A second drag that comes back inside takes the card away from the project window.
  await app.exec('window.__heard = []; return true');
  await inMain();
  xdo('mousemove', 300, 300);
  xdo('mousedown', 1);
  await app.exec(`const [id, title] = arguments;
    window.__drovantaTest.drag.beginDrag({ kind: 'task', items: [{ kind: 'task', id, title }] }, { x: 300, y: 300 });
    return true;`, project.task, project.title);
  xdo('mousemove', there.x + 100, there.y + 100);
  await sleep(300);
  xdo('mousemove', 400, 400);
  await sleep(300);
  xdo('mouseup', 1);
  await inFollower();
  const heard = await until('shown, then cleared', async () => {
    const h = await app.exec('return window.__heard');
    return h.some((m) => m.payload === null) ? h : null;
  });
  assert.ok(heard.some((m) => m.word === 'zeiger' && m.payload), JSON.stringify(heard));
  assert.equal(heard.at(-1).payload, null);
  assert.ok(!heard.some((m) => m.word === 'ablegen'), 'no drop when released inside the main window');
});
