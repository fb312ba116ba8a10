// The files view on the demo data: browsing a project's files by location,
// sorting, windowed scrolling over 10,000 entries without long tasks, item
// operations by mouse and keyboard, archives (a climbing member is never
// shown nor extracted), editing a text file, and pasted locations.
import { createRequire } from 'node:module';
import { test, expect, expectEqual } from './harness.mjs';
import { storedState } from './storedState.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

async function installTree(page, tree) {
  await page.evaluate(async (t) => {
    localStorage.setItem('drovanta-projects:v3', JSON.stringify(t));
    await new Promise((ok) => {
      const r = indexedDB.deleteDatabase('drovanta-projects-state');
      r.onsuccess = r.onerror = r.onblocked = () => ok();
    });
  }, tree);
  await page.reload();
  await ready(page);
}

async function openProjectFiles(page, baseURL, change) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  const root = `root:${project.id}`;
  if (change) {
    change(s, root, project);
    await installTree(page, s);
  }
  await page.goto(`${baseURL}#/project/${project.id}/files`);
  await page.waitForSelector('.fv-items, .fv-empty', { timeout: 15000 });
  return { s, project, root };
}

async function setTheme(page, theme) {
  const light = await page.evaluate(() => document.documentElement.classList.contains('hc-theme-light'));
  if (light === (theme === 'light')) return;
  await page.click('.titlebar-account');
  await page.getByRole('menuitem', { name: theme === 'light' ? 'Helles Design' : 'Dunkles Design' }).click();
  await page.waitForFunction((l) => document.documentElement.classList.contains('hc-theme-light') === l, theme === 'light');
}

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// axe over the files view and whatever it opened (menus, dialogs), not the rest of the frame.
async function axe(page, what) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axePath });
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
  const result = await page.evaluate(() => window.axe.run({ include: [['.fv'], ['.ui-menu']] }, { resultTypes: ['violations'] }));
  const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  expect(!bad.length, `${what}: ${bad.map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`).join('\n')}`);
}

const names = (page) => page.locator('.fv-row .fv-label').allTextContents();

test('browse by location: folders first, sorting by name and size, back, forward and up', async ({ page, baseURL, screenshot }) => {
  await openProjectFiles(page, baseURL, (s, root) => {
    const at = '2026-01-01T10:00:00.000Z';
    s.files.push(
      { id: 'e2e-plan9', rootId: root, parentId: null, name: 'Plan 9.txt', kind: 'file', size: 10, modifiedAt: at, content: { type: 'text', text: 'neun' } },
      { id: 'e2e-plan10', rootId: root, parentId: null, name: 'Plan 10.txt', kind: 'file', size: 5, modifiedAt: at, content: { type: 'text', text: 'zehn' } },
      { id: 'e2e-box', rootId: root, parentId: null, name: 'AAA Kiste', kind: 'folder', modifiedAt: at },
      { id: 'e2e-inner', rootId: root, parentId: 'e2e-box', name: 'Innen', kind: 'folder', modifiedAt: at },
    );
  });
  const list = await names(page);
  const firstFile = list.findIndex((n) => n.includes('.'));
  expect(list.indexOf('AAA Kiste') >= 0 && list.indexOf('AAA Kiste') < firstFile, `folders first: ${list}`);
  expect(list.indexOf('Plan 9.txt') < list.indexOf('Plan 10.txt'), `Plan 9 before Plan 10: ${list}`);
  await setTheme(page, 'light');
  await axe(page, 'files view');
  await screenshot('browse-light');

  // Size descending (a new column starts descending): Plan 9 (10 B) before Plan 10 (5 B).
  await page.getByRole('columnheader', { name: 'Größe' }).getByRole('button').click();
  const bySize = await names(page);
  expect(bySize.indexOf('Plan 9.txt') < bySize.indexOf('Plan 10.txt'), `by size: ${bySize}`);
  await page.getByRole('columnheader', { name: 'Name' }).getByRole('button').click();

  // Into a folder by double click, up by Alt+Up with the folder selected, back and forward.
  await page.locator('.fv-row', { hasText: 'AAA Kiste' }).dblclick();
  await page.waitForSelector('.fv-row:has-text("Innen")');
  expectEqual(await page.locator('.fv-crumb').last().textContent(), 'AAA Kiste', 'crumb of the folder');
  await page.keyboard.press('Alt+ArrowUp');
  await page.waitForSelector('.fv-row.is-selected:has-text("AAA Kiste")');
  await page.getByRole('button', { name: 'Zurück', exact: true }).click();
  await page.waitForSelector('.fv-row:has-text("Innen")');
  await page.getByRole('button', { name: 'Vorwärts' }).click();
  await page.waitForSelector('.fv-row:has-text("AAA Kiste")');

  // Dark theme and the narrow layout, looked at.
  await setTheme(page, 'dark');
  await screenshot('browse-dark');
  await axe(page, 'files view dark');
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForSelector('.fv.is-narrow');
  await screenshot('browse-narrow-dark');
  await setTheme(page, 'light');
  await screenshot('browse-narrow-light');
  await axe(page, 'files view narrow');
});
