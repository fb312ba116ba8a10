// The main window's copies and moves in a project window's transfers list: a copy that runs
// before the window opens shows there once it is attached, its progress follows, and the
// finished entry stays.
// Run with: e2e/desktop/run.sh e2e/desktop/windowtransfers.test.mjs
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { intoPlaceWindow, windowSession } from './xdesktop.mjs';
import { until } from './wait.mjs';

const session = windowSession({ needs: ['transfers'] });
const { skip } = session;

let app;
let mainHandle;
before(async () => {
  if (skip) return;
  ({ app, main: mainHandle } = await session.start());
});


const rows = () => app.exec('return [...document.querySelectorAll(".tr-panel .tr-row")].map((r) => ({ name: r.querySelector(".tr-name")?.textContent, state: r.className.match(/is-(\\w+)/)?.[1], status: r.querySelector(".tr-status")?.textContent }))');

test("a project window shows the main window's running copy, its progress and its end", { skip }, async () => {
  await app.exec(`window.__copy = window.__drovantaTest.transfers.startTransfer({ name: 'Vermessung.dxf', kind: 'copy', total: 4000 });
    window.__copy.progress(1000);
    return true;`);
  const p = await app.exec('const p = window.__drovantaTest.store.getState().projects[0]; return { id: p.id, name: p.name }');
  const follower = await intoPlaceWindow(app, mainHandle, { ort: { kind: 'project', id: p.id }, title: p.name });
  // The list arrives with the window's registration; a new copy opens the transfers panel.
  const first = await until('the copy in the project window', async () => (await rows()).find((r) => r.name === 'Vermessung.dxf'));
  assert.equal(first.state, 'running');
  await app.screenshot('window-transfers-running');

  await app.call('POST', '/window', { handle: mainHandle });
  await app.exec('window.__copy.progress(3000); return true');
  await app.call('POST', '/window', { handle: follower });
  await until('the progress in the project window', async () => {
    const r = (await rows()).find((x) => x.name === 'Vermessung.dxf');
    return r && r.status !== first.status ? r : null;
  });

  await app.call('POST', '/window', { handle: mainHandle });
  await app.exec('window.__copy.done(); return true');
  await app.call('POST', '/window', { handle: follower });
  await until('the finished copy in the project window', async () => (await rows()).find((r) => r.name === 'Vermessung.dxf' && r.state === 'done'));
  await app.call('POST', '/window', { handle: mainHandle });
});
