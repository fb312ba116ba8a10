// The files view's item operations around places: moving into a folder that
// holds the same name (keep both, replace, skip), extracting an archive here
// or to a chosen folder, sending items to a drive, My files folders and a
// drive's favourite folders, and touch in the narrow layout.
import { test, expect, expectEqual, axe, useTheme } from './harness.mjs';
import { storedState, saveTree } from './storedState.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

async function installTree(page, tree) {
  await saveTree(page, tree);
  await page.reload();
  await ready(page);
}

async function openFiles(page, baseURL, change, { where = 'project', width = 1440, height = 900 } = {}) {
  await page.setViewportSize({ width, height });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  const root = where === 'project' ? `root:${project.id}` : `root:personal:${s.me}`;
  if (change) {
    change(s, root, project);
    await installTree(page, s);
  }
  await page.goto(where === 'project' ? `${baseURL}#/project/${project.id}/files` : `${baseURL}#/personal/files`);
  await page.waitForSelector('.fv-items, .fv-empty', { timeout: 15000 });
  return { s, project, root };
}

const fileNode = (root, parentId, id, name, text = '') => ({ id, rootId: root, parentId, name, kind: 'file', size: text.length, modifiedAt: '2026-02-01T09:00:00.000Z', content: { type: 'text', text } });
const folderNode = (root, parentId, id, name) => ({ id, rootId: root, parentId, name, kind: 'folder', modifiedAt: '2026-02-01T09:00:00.000Z' });
const row = (page, name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });
const names = (page) => page.locator('.fv-row .fv-label').allTextContents();

// The saved tree follows the page a moment later: ask again until the check holds.
async function settled(page, check) {
  const until = Date.now() + 10000;
  for (;;) {
    const s = await storedState(page);
    try {
      return check(s);
    } catch (e) {
      if (Date.now() > until) throw e;
      await page.waitForTimeout(250);
    }
  }
}

test('moving onto names already there asks: skip leaves both alone, keep both numbers, replace trashes the old one', async ({ page, baseURL, screenshot }) => {
  const { root } = await openFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(
      folderNode(r, null, 'e2e-ziel', 'Ziel'),
      fileNode(r, 'e2e-ziel', 'e2e-alt', 'Plan.txt', 'alt'),
      fileNode(r, null, 'e2e-neu', 'Plan.txt', 'neu'),
      fileNode(r, null, 'e2e-frei', 'Frei.txt', 'frei'),
      fileNode(r, 'e2e-ziel', 'e2e-notiz-alt', 'Notiz.txt', 'alt'),
      fileNode(r, null, 'e2e-notiz', 'Notiz.txt', 'neu'),
    );
  });
  const dialog = page.getByRole('dialog', { name: 'Element mit gleichem Namen' });
  // Skip, by keyboard: cut both files, paste into Ziel; only the free name moves.
  await row(page, 'Plan.txt').click();
  await row(page, 'Frei.txt').click({ modifiers: ['Control'] });
  await page.keyboard.press('Control+x');
  await row(page, 'Ziel').dblclick();
  await row(page, 'Plan.txt').waitFor();
  await page.locator('.fv-main').click({ position: { x: 300, y: 300 } });
  await page.keyboard.press('Control+v');
  await dialog.waitFor();
  await screenshot('move-conflict');
  await axe(page, 'move conflict dialog');
  await dialog.getByRole('button', { name: /Überspringen/ }).click();
  await row(page, 'Frei.txt').waitFor();
  expectEqual((await names(page)).sort(), ['Frei.txt', 'Notiz.txt', 'Plan.txt'], 'Ziel after skip');
  await settled(page, (s) => {
    const mine = s.files.filter((f) => f.rootId === root && !f.trashedAt);
    expectEqual(mine.find((f) => f.id === 'e2e-neu')?.parentId, null, 'the skipped file stays where it was');
    expectEqual(mine.find((f) => f.id === 'e2e-alt')?.content?.text, 'alt', 'the file in Ziel is untouched');
  });

  // Keep both, by mouse: drag the second Plan.txt onto Ziel.
  await page.keyboard.press('Alt+ArrowUp');
  await row(page, 'Plan.txt').waitFor();
  await row(page, 'Plan.txt').dragTo(row(page, 'Ziel'));
  await dialog.waitFor();
  await dialog.getByRole('button', { name: /Beide behalten/ }).click();
  await page.waitForSelector('.app-toast:has-text("verschoben nach „Ziel“")');
  await settled(page, (s) => {
    const inZiel = s.files.filter((f) => f.rootId === root && f.parentId === 'e2e-ziel' && !f.trashedAt).map((f) => f.name).sort();
    expectEqual(inZiel, ['Frei.txt', 'Notiz.txt', 'Plan (2).txt', 'Plan.txt'], 'keep both numbers the moved file');
  });

  // Replace: copy the top Notiz.txt into Ziel; the old one there goes to the trash.
  await row(page, 'Notiz.txt').click();
  await page.keyboard.press('Control+c');
  await row(page, 'Ziel').dblclick();
  await row(page, 'Plan (2).txt').waitFor();
  await page.locator('.fv-main').click({ position: { x: 300, y: 300 } });
  await page.keyboard.press('Control+v');
  await dialog.waitFor();
  await dialog.getByRole('button', { name: /ersetzen/i }).first().click();
  await page.waitForSelector('.app-toast:has-text("kopiert")');
  await settled(page, (s) => {
    const notiz = s.files.filter((f) => f.rootId === root && f.parentId === 'e2e-ziel' && f.name === 'Notiz.txt');
    expectEqual(notiz.filter((f) => !f.trashedAt).map((f) => f.content?.text), ['neu'], 'the copy takes the name');
    expectEqual(notiz.filter((f) => f.trashedAt).map((f) => f.content?.text), ['alt'], 'the replaced one is in the trash');
  });
});
