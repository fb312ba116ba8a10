// Items across the frame: a task dragged onto a project row of the sidebar
// moves there (and Mod+Z moves it back); a project row copied with Mod+C
// pastes its link into a text field; releasing a project from the row menu
// and undoing it with Mod+Z brings the project back.
import { test, expect, expectEqual } from './harness.mjs';
import { storedState } from './storedState.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 60000 });

// The large set exposes the store to the driver; its tasks have no view on the page yet.
async function openLarge(page, hash = '#/company/projects') {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${page.baseURL}?seed=gross&e2e=1${hash}`);
  await ready(page);
  await page.waitForFunction(() => window.__drovantaTest?.store && window.__drovantaTest?.drag, null, { timeout: 60000 });
  await page.getByRole('radio', { name: 'Alle' }).click();
  await page.waitForSelector('.sidebar-list .project-row');
}

const taskProject = (page, id) => page.evaluate((id) => window.__drovantaTest.store.getState().tasks.find((t) => t.id === id && !t.deleted)?.projectId ?? null, id);

test('a task dragged onto a project row moves there; Mod+Z moves it back', async ({ page, baseURL, screenshot }) => {
  page.baseURL = baseURL;
  await openLarge(page);
  const row = page.locator('.sidebar-group.is-headless .project-row').nth(2);
  const target = await row.getAttribute('data-project');
  const task = await page.evaluate((target) => {
    const s = window.__drovantaTest.store.getState();
    const t = s.tasks.find((t) => !t.deleted && t.projectId !== target && s.buckets.some((b) => b.projectId === target));
    return t ? { id: t.id, title: t.title, from: t.projectId } : null;
  }, target);
  expect(task, 'a task of another project');
  const box = await row.boundingBox();
  const start = { x: 700, y: 400 };
  await page.mouse.move(start.x, start.y);
  await page.evaluate(({ task, start }) => window.__drovantaTest.drag.beginDrag({ kind: 'task', items: [{ kind: 'task', id: task.id, title: task.title }] }, start), { task, start });
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 6 });
  await page.waitForSelector(`.project-row[data-project="${target}"][data-drop-over=""]`);
  expectEqual((await page.textContent('.app-drop-pill'))?.trim(), 'In dieses Projekt verschieben', 'drop label');
  expect(await page.locator('.app-drag-card.is-live').isVisible(), 'drag card follows the pointer');
  await screenshot('task-over-project-row');
  await page.mouse.up();
  await page.waitForFunction(({ title, target }) => window.__drovantaTest.store.getState().tasks.some((t) => !t.deleted && t.title === title && t.projectId === target), { title: task.title, target });
  expectEqual(await taskProject(page, task.id), null, 'the task left its project');
  expect((await page.textContent('.app-toast')).includes(`„${task.title}“ →`), 'moved toast');
  expect(!(await page.locator('.app-drop-pill').count()), 'label gone after the drop');
  await page.locator('.main').click({ position: { x: 500, y: 300 } });
  await page.keyboard.press('Control+z');
  await page.waitForFunction((id) => window.__drovantaTest.store.getState().tasks.some((t) => t.id === id && !t.deleted), task.id);
  expectEqual(await taskProject(page, task.id), task.from, 'back in its project');
});

test('Mod+C on a project row puts its link on the clipboard; pasting it into a field gives the link', async ({ page, baseURL, context }) => {
  page.baseURL = baseURL;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: baseURL });
  await openLarge(page);
  const row = page.locator('.sidebar-group.is-headless .project-row').first();
  const id = await row.getAttribute('data-project');
  const name = (await row.locator('.project-name').textContent()).trim();
  await row.focus();
  await page.keyboard.press('Control+c');
  await page.waitForSelector('.app-toast');
  expect((await page.textContent('.app-toast')).includes('Projektlink kopiert'), 'copy toast');
  const clip = await page.evaluate(async () => {
    const items = await navigator.clipboard.read();
    const out = {};
    for (const type of items[0].types) out[type] = await (await items[0].getType(type)).text();
    return out;
  });
  expect(clip['text/plain'].startsWith(`${name}\n`) && clip['text/plain'].endsWith(`#/project/${id}/files`), `plain text: ${clip['text/plain']}`);
  expect(clip['text/html'].includes('data-drovanta-clip="clip') && clip['text/html'].includes(`href="${baseURL}/#/project/${id}/files"`.replace('//#', '/#')), `html: ${clip['text/html']}`);
  await page.getByRole('button', { name: 'Projekte durchsuchen' }).click();
  const field = page.getByRole('searchbox', { name: 'Projekt suchen' });
  await field.focus();
  await page.keyboard.press('Control+v');
  await page.waitForFunction(() => (document.activeElement?.value ?? '').includes('#/project/'));
  expect((await field.inputValue()).includes(`#/project/${id}/files`), 'the link landed in the field');
});

test('releasing a project from its row menu asks, removes it and marks its folder; Mod+Z brings back both', async ({ page, baseURL, screenshot }) => {
  page.baseURL = baseURL;
  await openLarge(page);
  const released = () =>
    page.evaluate(() => {
      const s = window.__drovantaTest.store.getState();
      return s.personalSetup?.[s.me]?.releasedFolders?.length ?? 0;
    });
  const before = await released();
  const row = page.locator('.sidebar-group.is-headless .project-row').nth(1);
  const id = await row.getAttribute('data-project');
  const name = (await row.locator('.project-name').textContent()).trim();
  await row.click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Nicht mehr als Projekt führen' }).click();
  // The project still holds tasks or mail in Microsoft 365, so the question comes first.
  const dialog = page.getByRole('dialog');
  await dialog.waitFor();
  expect((await dialog.textContent()).includes('Bleibt in Microsoft 365:'), 'what stays is listed');
  await screenshot('release-question');
  await dialog.getByRole('button', { name: 'Nicht mehr führen' }).click();
  await page.waitForFunction((id) => !window.__drovantaTest.store.getState().projects.some((p) => p.id === id), id);
  expect(!(await page.locator(`#sb-project-${id}`).count()), 'row gone');
  expect((await page.textContent('.app-toast')).includes(`„${name}“ ist kein Projekt mehr`), 'release toast');
  expect((await released()) > before, 'the folder is marked released');
  await page.locator('.main').click({ position: { x: 500, y: 300 } });
  await page.keyboard.press('Control+z');
  await page.waitForFunction((id) => window.__drovantaTest.store.getState().projects.some((p) => p.id === id), id);
  await page.waitForSelector(`#sb-project-${id}`);
  expectEqual(await released(), before, 'the released mark is cleared with it');
});

test('dragging a project onto the lower half of the last pinned row pins it at the end; Mod+Z takes the pin back', async ({ page, baseURL }) => {
  page.baseURL = baseURL;
  await openLarge(page);
  const pinnedIds = () => page.locator('.sidebar-group[data-group="pinned"] .project-row').evaluateAll((rows) => rows.map((r) => r.dataset.project));
  // One pin first, through the row menu.
  const first = page.locator('.sidebar-group.is-headless .project-row').first();
  const firstId = await first.getAttribute('data-project');
  await first.click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Anheften' }).click();
  await page.waitForSelector(`.sidebar-group[data-group="pinned"] #sb-project-${firstId}`);
  const before = await pinnedIds();
  const source = page.locator('.sidebar-group.is-headless .project-row').nth(3);
  const id = await source.getAttribute('data-project');
  const from = await source.boundingBox();
  const last = page.locator('.sidebar-group[data-group="pinned"] .project-row').last();
  const to = await last.boundingBox();
  await page.mouse.move(from.x + 40, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 60, from.y + from.height / 2, { steps: 3 });
  await page.mouse.move(to.x + 60, to.y + to.height * 0.8, { steps: 8 });
  await page.waitForSelector('.project-row[data-pin-at="after"]');
  expectEqual((await page.textContent('.app-drop-pill'))?.trim(), 'Hier anheften', 'drop label');
  await page.mouse.up();
  await page.waitForSelector(`.sidebar-group[data-group="pinned"] #sb-project-${id}`);
  expectEqual(await pinnedIds(), [...before, id], 'pinned at the end');
  expect(!(await page.locator('[data-pin-at]').count()), 'no pin mark left');
  await page.locator('.main').click({ position: { x: 500, y: 300 } });
  await page.keyboard.press('Control+z');
  await page.waitForFunction((id) => !document.querySelector(`.sidebar-group[data-group="pinned"] #sb-project-${id}`), id);
});

// The standard set; answers a project with a file (its files tab opened at the file), and another project.
async function openProjectWithFile(page, baseURL) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const live = s.projects.filter((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  let found = null;
  for (const p of live) {
    const file = s.files.find((f) => f.rootId === `root:${p.id}` && f.kind === 'file' && !f.trashedAt);
    const other = live.find((q) => q.id !== p.id);
    if (file && other) found = found ?? { project: p.id, file: { id: file.id, name: file.name }, other: other.id };
  }
  expect(found, 'a project with a file, and another project');
  await page.goto(`${baseURL}#/project/${found.project}/files?item=${encodeURIComponent(found.file.id)}`);
  await page.waitForSelector('.fv-items');
  return found;
}

/** Waits until the saved tree passes the test. */
async function savedUntil(page, test, what) {
  const until = Date.now() + 20000;
  for (;;) {
    if (test(await storedState(page))) return;
    if (Date.now() > until) throw new Error(`saved state never showed ${what}`);
    await page.waitForTimeout(200);
  }
}

test('a file dragged from the files view onto another project\u2019s row is filed there through the project drop', async ({ page, baseURL }) => {
  const { file, other } = await openProjectWithFile(page, baseURL);
  const source = page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: file.name }) }).first();
  const target = page.locator(`.sidebar-list .project-row[data-project="${other}"]`).first();
  await target.waitFor();
  await source.dragTo(target);
  const confirm = page.getByTestId('project-drop-confirm');
  await confirm.waitFor();
  await confirm.click();
  await savedUntil(page, (s) => s.files.some((f) => f.rootId === `root:${other}` && f.name === file.name && !f.trashedAt), 'the file in the other project');
});

/** A drag from a file manager onto the tab: dragenter and dragover with a text file in the data; answers the drop label, then drops. */
async function dropDesktopFile(page, tabName, name) {
  const tab = page.locator(`[role="tab"][data-tab="${tabName}"]`).first();
  await tab.waitFor();
  const box = await tab.boundingBox();
  const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.evaluate(({ point, name }) => {
    const data = new DataTransfer();
    data.items.add(new File(['Aufmaß vom Dienstag'], name, { type: 'text/plain' }));
    const at = document.elementFromPoint(point.x, point.y);
    for (const type of ['dragenter', 'dragover']) at.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: point.x, clientY: point.y, dataTransfer: data }));
    window.__dropAt = at;
    window.__dropData = data;
  }, { point, name });
  const label = (await page.textContent('.app-drop-pill'))?.trim();
  await page.evaluate((point) => window.__dropAt.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, clientX: point.x, clientY: point.y, dataTransfer: window.__dropData })), point);
  return label;
}

/** The live file of that name, when it lies in the project's incoming folder. */
function filedIncoming(s, project, name) {
  const f = s.files.find((x) => x.name === name && !x.trashedAt);
  const parent = f && s.files.find((x) => x.id === f.parentId);
  return f && f.rootId === `root:${project}` && /Eingang/.test(parent?.name ?? '') ? f : null;
}

test('files dropped from the desktop onto the files tab land in the project\u2019s incoming folder; Mod+Z takes them out', async ({ page, baseURL }) => {
  const { project } = await openProjectWithFile(page, baseURL);
  await page.goto(`${baseURL}#/project/${project}/mail`);
  expectEqual(await dropDesktopFile(page, 'files', 'Aufmass Dienstag.txt'), 'In die Ablage hochladen', 'drop label');
  await page.waitForSelector('.app-toast:has-text("1 Datei abgelegt")');
  await savedUntil(page, (s) => !!filedIncoming(s, project, 'Aufmass Dienstag.txt'), 'the file in the incoming folder');
  await page.locator('.main').click({ position: { x: 500, y: 300 } });
  await page.keyboard.press('Control+z');
  await savedUntil(page, (s) => !s.files.some((x) => x.name === 'Aufmass Dienstag.txt' && !x.trashedAt), 'the file taken out again');
});

test('files dropped from the desktop onto the tasks tab are filed in the incoming folder and attached to one new task', async ({ page, baseURL }) => {
  const { project } = await openProjectWithFile(page, baseURL);
  // The tasks view is not built yet; a stand-in brings its tab.
  await page.goto(`${baseURL}?e2eViews=tasks#/project/${project}/mail`);
  expectEqual(await dropDesktopFile(page, 'tasks', 'Skizze Grenzpunkt.txt'), 'Neue Aufgabe mit Anhang', 'drop label');
  await page.waitForSelector('.app-toast:has-text("Aufgabe mit Anhang angelegt")');
  await savedUntil(
    page,
    (s) => {
      const f = filedIncoming(s, project, 'Skizze Grenzpunkt.txt');
      return !!f && s.tasks.some((x) => x.projectId === project && x.title === 'Skizze Grenzpunkt' && x.attachments?.some((a) => a.fileId === f.id));
    },
    'the task with the filed file',
  );
});
