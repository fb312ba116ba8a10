// The projects view on the demo data: creating a project from a template,
// renaming it under the name rules, the number scheme's next number, a
// built-in preset applied twice, an invalid preset refused whole; screenshots
// of the view, the dialogs and the quick view in both themes, axe and keyboard.
import { axe, test, expect, expectEqual, useTheme } from './harness.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

async function open(page, baseURL, { theme = 'dark', width = 1440, hash = '#/company/projects', query = '', peek = false } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await page.goto(`${baseURL}${query}${hash}`);
  // The quick-view preference outlives a page, so every open states it:
  // left on, it would open the phone sheet over the next narrow view.
  await page.evaluate((peek) => {
    const key = 'drovanta-projects:prefs';
    const record = JSON.parse(localStorage.getItem(key) || '{"e":{},"lo":[],"dirty":[]}');
    record.e.desktop = { ...(record.e.desktop || {}), 'drovanta:props-peek': { v: peek, at: new Date().toISOString() } };
    localStorage.setItem(key, JSON.stringify(record));
  }, peek);
  await page.reload();
  await ready(page);
  await useTheme(page, theme);
  await page.evaluate(() => document.fonts.ready);
}

const settle = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
const projectNames = (page) => page.$$eval('.pv-tr[data-project-id] .pv-name', (els) => els.map((e) => e.textContent.trim()));

test('screenshots of the view, the dialogs and the quick view in both themes and widths, without serious axe findings', async ({ page, baseURL, screenshot }) => {
  for (const theme of ['dark', 'light']) {
    await open(page, baseURL, { theme });
    await page.waitForSelector('.pv-tr[data-project-id]');
    await screenshot(`${theme}-1440-table`);
    await axe(page, `${theme} table`);
    await page.getByRole('radio', { name: 'Tafel' }).click();
    await page.waitForSelector('.pv-card');
    await screenshot(`${theme}-1440-board`);
    await axe(page, `${theme} board`);
    await page.getByRole('radio', { name: 'Tabelle' }).click();

    await page.locator('.pv-toolbar').getByRole('button', { name: 'Neues Projekt' }).click();
    await page.waitForSelector('.np-dialog');
    await settle(page);
    await screenshot(`${theme}-1440-new-project`);
    await axe(page, `${theme} new project`);
    await page.locator('.np-dialog .ob-nav-item', { hasText: /^Vorschau/ }).click();
    await settle(page);
    await screenshot(`${theme}-1440-new-project-preview`);
    // The storage step says where the planned folder lands on this computer.
    await page.locator('.np-dialog .ob-nav-item', { hasText: /^Ablage/ }).click();
    await page.locator('.np-dialog').getByText(/^Auf |^Nur online/).first().waitFor();
    await settle(page);
    await screenshot(`${theme}-1440-new-project-storage`);
    await axe(page, `${theme} new project storage`);
    await page.keyboard.press('Escape');

    const first = page.locator('.pv-tr[data-project-id]').first();
    await first.click({ button: 'right' });
    await page.getByRole('menuitem', { name: /Variablen & Rollen/ }).click();
    await page.waitForSelector('.ps-dialog');
    await settle(page);
    await screenshot(`${theme}-1440-settings`);
    await axe(page, `${theme} settings`);
    await page.getByRole('button', { name: 'Fertig' }).click();

    await first.click({ button: 'right' });
    await page.getByRole('menuitem', { name: /Als Vorlage speichern/ }).click();
    await settle(page);
    await screenshot(`${theme}-1440-save-template`);
    await axe(page, `${theme} save as template`);
    await page.locator('.app-dialog-close').click();

    await page.getByRole('button', { name: 'Mehr' }).click();
    await page.getByRole('menuitem', { name: /Unternehmensvorlage anwenden/ }).click();
    await settle(page);
    await axe(page, `${theme} presets`);
    await page.getByRole('button', { name: /Vermessungsbüro/ }).click();
    await page.locator('.pr-change').first().waitFor();
    await screenshot(`${theme}-1440-presets`);
    await axe(page, `${theme} preset changes`);
    await page.locator('.app-dialog-close').click();

    const id = await first.getAttribute('data-project-id');
    await open(page, baseURL, { theme, hash: `#/project/${id}/files`, peek: true });
    await page.waitForSelector('.pk');
    await screenshot(`${theme}-1440-peek`);
    await axe(page, `${theme} peek`);

    await open(page, baseURL, { theme, width: 375 });
    await page.waitForSelector('.pv-nrow');
    await screenshot(`${theme}-375-list`);
    // A long name gives way to the project number, which stays whole.
    const cut = await page.locator('.pv-nrow-number').evaluateAll((els) => els.filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.textContent));
    expectEqual(cut.join(', '), '', 'numbers cut short on the phone');
    await axe(page, `${theme} 375`);
    await page.locator('.pv-toolbar').getByRole('button', { name: 'Neues Projekt' }).click();
    await page.waitForSelector('.np-dialog');
    await settle(page);
    await screenshot(`${theme}-375-new-project`);
    await page.keyboard.press('Escape');
  }
});

test('a project created from a template by keyboard gets its statuses, tasks, folders and links; the next number follows', async ({ page, baseURL }) => {
  await open(page, baseURL);
  await page.waitForSelector('.pv-tr[data-project-id]');
  await page.locator('.pv-toolbar').getByRole('button', { name: 'Neues Projekt' }).focus();
  await page.keyboard.press('Enter');
  await page.waitForSelector('.np-dialog');
  const template = await page.locator('.np-radio input[type=radio]:checked').evaluate((el) => el.closest('label').querySelector('strong').textContent);
  await page.locator('.np-dialog .ob-nav-item', { hasText: /^Projekt/ }).first().click();
  const number = await page.getByLabel('Projektnummer').inputValue();
  expect(/\d/.test(number), `a proposed number, got "${number}"`);
  await page.getByLabel('Name', { exact: true }).fill('Hafenkante Nord');
  // The live preview follows the typing.
  await page.waitForFunction(() => document.querySelector('.np-live .np-preview-head')?.textContent.includes('Hafenkante Nord'));
  const planned = await page.$$eval('.np-live .pj-section', (els) => els.map((e) => e.querySelector('summary').textContent));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.ob-nav-item.is-on')?.textContent.includes('Ablage'));
  await page.getByRole('button', { name: 'Projekt anlegen' }).click();
  await page.waitForFunction(() => /#\/project\/[^/]+\/files/.test(location.hash));
  await open(page, baseURL);
  const row = page.locator('.pv-tr[data-project-id]', { hasText: 'Hafenkante Nord' });
  await row.waitFor();
  expectEqual(await row.locator('.pv-number').textContent(), number, 'the new project carries the proposed number');
  // Its statuses, tasks, folders and links, as the settings and the quick view show them.
  await row.click({ button: 'right' });
  await page.getByRole('menuitem', { name: /Variablen & Rollen/ }).click();
  await page.locator('.ps-dialog .ob-nav-item', { hasText: /^Status/ }).click();
  const statuses = await page.locator('.ps-dialog .ob-content input.app-input').count();
  expect(statuses >= 2, `statuses of the template (${statuses})`);
  await page.locator('.ps-dialog .ob-nav-item', { hasText: /^Verknüpfungen/ }).click();
  const folder = await page.locator('.ps-dialog .ob-content').textContent();
  expect(folder.includes('Hafenkante Nord'), 'the project folder is planned under the project name');
  expect(/\d+ Status · \d+ Aufgaben/.test(folder), 'Planner line with statuses and tasks');
  const tasks = Number(/(\d+) Status · (\d+) Aufgaben/.exec(folder)[2]);
  expect(tasks > 0, `tasks from the template ${template}`);
  expect(planned.some((x) => x.startsWith('Ordnerstruktur')), 'the preview listed the folder structure');
  await page.getByRole('button', { name: 'Fertig' }).click();
  // The next new project proposes the following number.
  await page.locator('.pv-toolbar').getByRole('button', { name: 'Neues Projekt' }).click();
  await page.locator('.np-dialog .ob-nav-item', { hasText: /^Projekt/ }).first().click();
  const next = await page.getByLabel('Projektnummer').inputValue();
  const counter = (n) => Number(/(\d+)\D*$/.exec(n)[1]);
  expectEqual(counter(next), counter(number) + 1, `next number after ${number} (${next})`);
  // A taken number, typed in other case, is refused by the dialog.
  await page.getByLabel('Projektnummer').fill(number.toLowerCase());
  await page.getByLabel('Name', { exact: true }).fill('Noch ein Projekt');
  await page.getByRole('button', { name: 'Projekt anlegen' }).click();
  await page.getByRole('alert').filter({ hasText: 'Projektnummer ist schon vergeben' }).waitFor();
  await page.keyboard.press('Escape');
});

test('a folder of the company files becomes a project from its menu, keeping its place and its contents', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/company/files' });
  const row = page.locator('.fv-row').nth(1);
  const name = (await row.locator('.fv-name, [class*=name]').first().textContent()).trim();
  await row.click({ button: 'right' });
  await page.getByRole('menuitem', { name: /^Als Projekt anlegen/ }).click();
  await page.waitForSelector('.np-dialog');
  expectEqual(await page.getByLabel('Name', { exact: true }).inputValue(), name, 'the name is the folder’s');
  expect(await page.getByLabel('Name', { exact: true }).getAttribute('readonly') !== null, 'the name of an existing folder is not edited');
  await page.locator('.np-dialog .ob-nav-item', { hasText: /^Ausgangspunkt/ }).click();
  expectEqual(await page.locator('.np-radio input[type=radio]:checked').getAttribute('aria-label'), name, 'the folder is the chosen source');
  await page.getByRole('button', { name: 'Projekt anlegen' }).click();
  await page.waitForFunction(() => /#\/project\/[^/]+\/files/.test(location.hash));
  // The project's files are the folder's own: its items are listed in the project's files tab.
  await page.waitForSelector('.fv-row');
  await open(page, baseURL);
  await page.locator('.pv-tr[data-project-id]', { hasText: name }).waitFor();
  await open(page, baseURL, { hash: '#/company/files' });
  await page.waitForSelector('.fv-row');
  expect(!(await page.$$eval('.fv-row', (els) => els.map((e) => e.textContent))).some((x) => x.startsWith(name)), 'the folder left the company files for the project');
});

test('statuses in the settings move, and one with tasks is deleted only into the status chosen for them', async ({ page, baseURL }) => {
  await open(page, baseURL);
  await page.locator('.pv-tr[data-project-id]').first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: /Variablen & Rollen/ }).click();
  await page.locator('.ps-dialog .ob-nav-item', { hasText: /^Status/ }).click();
  const names = () => page.$$eval('.pj-status input.app-input', (els) => els.map((e) => e.value));
  const counts = () => page.$$eval('.pj-status-count', (els) => els.map((e) => Number(/\d+/.exec(e.textContent)[0])));
  const before = await names();
  await page.getByRole('button', { name: 'Nach oben verschieben' }).nth(1).click();
  expectEqual((await names()).slice(0, 2), [before[1], before[0]], 'the second status moved up');
  const tasks = await counts();
  const full = tasks.findIndex((n) => n > 0);
  expect(full >= 0, 'a status with tasks');
  const total = tasks.reduce((a, b) => a + b, 0);
  await page.getByRole('button', { name: 'Status löschen' }).nth(full).click();
  const question = page.getByRole('group', { name: /^Status „.*“ löschen$/ });
  await question.getByRole('button', { name: 'Aufgaben verschieben nach' }).click();
  const target = (await names()).find((_, i) => i !== full && i !== 0) ?? (await names())[0];
  await page.getByRole('menuitemradio', { name: target, exact: true }).click();
  await question.getByRole('button', { name: 'Löschen' }).click();
  await question.waitFor({ state: 'detached' });
  const after = await names();
  expectEqual(after.length, before.length - 1, 'one status fewer');
  const left = await counts();
  expectEqual(left.reduce((a, b) => a + b, 0), total, 'no task was lost');
  expect(left[after.indexOf(target)] >= tasks[full], `the tasks went to ${target}`);
  // Escape backs out of a delete question without deleting, focus returns to its button.
  await page.getByRole('button', { name: 'Status löschen' }).first().click();
  await page.keyboard.press('Escape');
  expectEqual((await names()).length, after.length, 'Escape deleted nothing');
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Status löschen');
});

test('a template’s statuses and roles are edited in the templates view; tasks follow a deleted status', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/company/templates' });
  await page.locator('.tv-open').first().click();
  const editor = page.locator('.tv-editor');
  const names = () => editor.locator('.pj-status input.app-input').evaluateAll((els) => els.map((e) => e.value));
  const counts = () => editor.locator('.pj-status-count').evaluateAll((els) => els.map((e) => Number(/\d+/.exec(e.textContent)[0])));
  const before = await names();
  const tasks = await counts();
  await editor.getByRole('button', { name: /Neuer Status/ }).click();
  const added = await names();
  expectEqual(added.length, before.length + 1, 'a status was added');
  expect(added.includes('Neuer Status'), 'named “Neuer Status”');
  const full = tasks.findIndex((n) => n > 0);
  await editor.getByRole('button', { name: 'Status löschen' }).nth(full).click();
  await editor.getByRole('group', { name: /^Status „.*“ löschen$/ }).getByRole('button', { name: 'Löschen' }).click();
  const left = await counts();
  expectEqual(left.length, added.length - 1, 'the status with tasks is gone');
  expectEqual(left.reduce((a, b) => a + b, 0), tasks.reduce((a, b) => a + b, 0), 'its template tasks moved, none lost');
  const roles = () => editor.locator('.tv-roles input.app-input').evaluateAll((els) => els.map((e) => e.value));
  const roleCount = (await roles()).length;
  await editor.getByRole('button', { name: '+ Rolle' }).click();
  expectEqual((await roles()).at(-1), 'Neue Rolle', 'a new role at the end');
  await editor.getByRole('button', { name: 'Rolle entfernen' }).last().click();
  expectEqual((await roles()).length, roleCount, 'the new role removed again');
  await axe(page, 'templates editor');
});

async function openFromTemplate(page) {
  await page.locator('.pv-tr[data-project-id], .pv-nrow').first().click();
  await page.waitForSelector('.fv-scroll');
  // The list's empty space below its rows, where the folder's own menu opens.
  const box = await page.locator('.fv-scroll').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height - 12, { button: 'right' });
  await page.getByRole('menuitem', { name: /^Neu(?![a-zäöü])/ }).first().hover();
  await page.getByRole('menuitem', { name: /^Neu aus Vorlage/ }).click();
  await page.waitForSelector('.ft-dialog');
}

test('a Word document is made from a template in a project folder, its placeholders listed with the project’s values', async ({ page, baseURL }) => {
  await open(page, baseURL);
  await openFromTemplate(page);
  const withTokens = page.getByRole('option', { name: /f\{/ }).first();
  await withTokens.click();
  await page.waitForSelector('.ft-token');
  const name = await page.getByLabel('Dateiname').inputValue();
  expect(/\.docx$/.test(name) && !name.includes('f{'), `the file name has its placeholders filled (${name})`);
  const tokens = await page.$$eval('.ft-token', (els) => els.map((e) => ({ token: e.querySelector('code').textContent, missing: e.classList.contains('is-missing') })));
  expect(tokens.some((x) => x.token.startsWith('f{projekt.') || x.token.startsWith('f{variablen.')), 'tokens shown in their German names');
  await page.locator('.ft-dialog').getByRole('button', { name: 'Erstellen', exact: true }).click();
  await page.waitForSelector('.ft-dialog', { state: 'detached' });
  await page.locator('.fv-row', { hasText: name.replace(/\.docx$/, '') }).first().waitFor();
});

test('projects whose folder lies outside the main storage are listed above the table and can stop being projects', async ({ page, baseURL }) => {
  await open(page, baseURL, { query: '?seed=gross&e2e=1' });
  await page.waitForSelector('.pv-tr[data-project-id]', { timeout: 120000 });
  const names = await page.evaluate(() => {
    const store = window.__drovantaTest.store;
    const moved = store.getState().projects.filter((p) => !p.archived && !p.baseId).slice(0, 2);
    const ids = moved.map((p) => p.id);
    store.mutate('test', (d) => {
      for (const r of d.fileRoots) if (r.id === `root:${r.projectId}` && ids.includes(r.projectId) && r.storage) r.storage = { ...r.storage, url: 'https://elsewhere.example/sites/Alt/Docs', path: 'Alt' };
    });
    return moved.map((p) => p.name);
  });
  const callout = page.getByRole('region', { name: /^2 Projekte liegen außerhalb der Hauptablage/ });
  await callout.waitFor();
  expectEqual(await callout.locator('.pv-callout-row > span:first-child').allTextContents(), names, 'both projects listed');
  await callout.locator('.pv-callout-row', { hasText: names[0] }).getByRole('button', { name: 'Nicht mehr als Projekt führen' }).click();
  // A project that still holds items in Microsoft 365 is released only after a question.
  const left = page.getByRole('region', { name: /^1 Projekt liegt außerhalb der Hauptablage/ });
  const confirm = page.getByRole('button', { name: 'Nicht mehr führen', exact: true });
  await Promise.race([left.waitFor(), confirm.waitFor().then(() => confirm.click())]);
  await left.waitFor();
  expect(!(await page.evaluate((n) => window.__drovantaTest.store.getState().projects.some((p) => p.name === n), names[0])), 'the released project is gone');
  await axe(page, 'outside callout');
});

test('the new dialogs and editors in both themes and widths, looked at and scanned by axe', async ({ page, baseURL, screenshot }) => {
  for (const theme of ['dark', 'light']) {
    for (const width of [1440, 375]) {
      const tag = `${theme}-${width}`;
      // A folder of the company files as the source of a new project.
      await open(page, baseURL, { theme, width, hash: '#/company/files' });
      await page.locator('.fv-row').nth(1).click({ button: 'right' });
      await page.getByRole('menuitem', { name: /^Als Projekt anlegen/ }).click();
      await page.waitForSelector('.np-dialog');
      await page.locator('.np-dialog .ob-nav-item', { hasText: /^Ausgangspunkt/ }).click();
      await settle(page);
      await screenshot(`${tag}-new-project-from-folder`);
      await axe(page, `${tag} new project from a folder`);
      await page.keyboard.press('Escape');
      const discard = page.getByRole('button', { name: /Verwerfen/ });
      if (await discard.isVisible().catch(() => false)) await discard.click();
      await page.waitForSelector('.np-dialog', { state: 'detached' });

      // Statuses with the delete question, and the links with Teams and OneNote.
      await open(page, baseURL, { theme, width });
      await page.locator(width < 760 ? '.pv-nrow' : '.pv-tr[data-project-id]').first().click({ button: 'right' });
      await page.getByRole('menuitem', { name: /Variablen & Rollen/ }).click();
      await page.locator('.ps-dialog .ob-nav-item', { hasText: /^Status/ }).click();
      await page.getByRole('button', { name: 'Status löschen' }).last().click();
      await settle(page);
      await screenshot(`${tag}-settings-status-delete`);
      await axe(page, `${tag} settings statuses`);
      await page.locator('.ps-dialog .ob-nav-item', { hasText: /^Verknüpfungen/ }).click();
      await settle(page);
      await screenshot(`${tag}-settings-links`);
      await axe(page, `${tag} settings links`);
      await page.locator('.ps-dialog .ob-nav-item', { hasText: /^Automationen/ }).click();
      await settle(page);
      await screenshot(`${tag}-settings-automations`);
      await axe(page, `${tag} settings automations`);
      await page.getByRole('button', { name: 'Fertig' }).click();

      // A document from a Word template; the narrow list has no free space to open the folder's menu
      // on, so the dialog opens wide and is then looked at narrow.
      if (width < 760) await open(page, baseURL, { theme, width: 1440 });
      await openFromTemplate(page);
      if (width < 760) await page.setViewportSize({ width, height: 800 });
      await page.getByRole('option', { name: /f\{/ }).first().click();
      await page.waitForSelector('.ft-token');
      await settle(page);
      await screenshot(`${tag}-from-template`);
      await axe(page, `${tag} from template`);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.ft-dialog', { state: 'detached' });

      // The template editor's statuses and roles.
      await open(page, baseURL, { theme, width, hash: '#/company/templates' });
      await page.locator('.tv-open').first().click();
      await page.locator('.tv-editor .pj-statuses').scrollIntoViewIfNeeded();
      await settle(page);
      await screenshot(`${tag}-template-editor`);
      await axe(page, `${tag} template editor`);
    }
  }
});

test('the links section shows the project folder on this device, another folder and back; the provisioning log names the project', async ({ page, baseURL }) => {
  // The store's test handle comes with the large set only.
  await open(page, baseURL, { query: '?seed=gross&e2e=1' });
  await page.waitForSelector('.pv-tr[data-project-id]', { timeout: 120000 });
  const { id, name, synced } = await page.evaluate(() => {
    const s = window.__drovantaTest.store.getState();
    const p = s.projects.find((x) => !x.archived && s.fileRoots.some((r) => r.id === `root:${x.id}` && r.storage));
    const root = s.fileRoots.find((r) => r.id === `root:${p.id}`);
    const mine = s.devices.filter((d) => d.userId === s.me && !['ios', 'android'].includes(d.platform)).sort((a, b) => (b.lastSeen ?? '').localeCompare(a.lastSeen ?? ''))[0];
    const sync = mine.syncs.find((x) => x.url.replace(/\/+$/, '').toLowerCase() === root.storage.url.replace(/\/+$/, '').toLowerCase());
    window.__drovantaTest.store.mutate('test', (d) => {
      d.sync.push({ id: 'e2e-1', at: new Date(Date.now() - 60000).toISOString(), direction: 'provision', text: `Ordner ${p.name} angelegt` });
      d.sync.push({ id: 'e2e-2', at: new Date().toISOString(), direction: 'to-teams', text: `Kanal ${p.name} angelegt` });
      d.sync.push({ id: 'e2e-3', at: new Date().toISOString(), direction: 'provision', text: 'Ordner eines anderen Projekts' });
    });
    return { id: p.id, name: p.name, synced: sync ? sync.localPath : null };
  });
  await page.getByRole('searchbox', { name: 'Projekte durchsuchen' }).fill(name);
  await page.locator('.pv-tr[data-project-id]', { hasText: name }).first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: /Variablen & Rollen/ }).click();
  await page.locator('.ps-dialog .ob-nav-item', { hasText: /^Verknüpfungen/ }).click();
  const dialog = page.locator('.ps-dialog');
  if (synced) {
    const path = await dialog.getByTestId('ps-local-path').textContent();
    expect(path.startsWith(synced.replace(/[\\/]+$/, '')) && path.length > synced.length, `the synced library plus the folder path (${path})`);
  } else {
    await dialog.getByRole('button', { name: 'Synchronisieren' }).click();
    await dialog.getByTestId('ps-local-path').waitFor();
  }
  // Another folder typed in (the browser has no folder dialog), then back to automatic.
  await dialog.getByRole('button', { name: 'Anderer Ordner …' }).click();
  await dialog.getByLabel(`Ordner für ${name}`).fill('  D:\\Baustelle\\Hafen  ');
  await dialog.getByRole('button', { name: 'Speichern' }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid=ps-local-path]')?.textContent === 'D:\\Baustelle\\Hafen');
  await dialog.getByRole('button', { name: 'Automatisch' }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid=ps-local-path]')?.textContent !== 'D:\\Baustelle\\Hafen');
  expect(await dialog.getByRole('button', { name: 'Automatisch' }).count() === 0, 'automatic again: nothing to go back to');
  // The provisioning lines that name the project, newest first; not the other project's.
  const log = await dialog.getByRole('list', { name: 'Einrichtungsprotokoll' }).locator('li').allTextContents();
  expect(log[0].endsWith(`Kanal ${name} angelegt`) && log[1].endsWith(`Ordner ${name} angelegt`), `newest first (${log.slice(0, 2)})`);
  expect(!log.some((x) => x.includes('eines anderen Projekts')), 'another project’s line is not listed');
  // Contact suggestions of the project: like the company, on or off.
  await page.locator('.ps-dialog .ob-nav-item', { hasText: /^Automationen/ }).click();
  await dialog.getByRole('button', { name: 'Kontaktvorschläge aus Mails' }).click();
  await page.getByRole('menuitemradio', { name: 'Aus', exact: true }).click();
  expectEqual(await page.evaluate((id) => window.__drovantaTest.store.getState().projects.find((p) => p.id === id).contactSuggestions, id), false, 'suggestions off for this project');
  await page.getByRole('button', { name: 'Fertig' }).click();
});

test('a folded callout stays folded after the page is opened again, until it is unfolded', async ({ page, baseURL }) => {
  await open(page, baseURL, { query: '?seed=gross&e2e=1' });
  await page.waitForSelector('.pv-tr[data-project-id]', { timeout: 120000 });
  await page.evaluate(() => {
    const store = window.__drovantaTest.store;
    const ids = store.getState().projects.filter((p) => !p.archived && !p.baseId).slice(0, 2).map((p) => p.id);
    store.mutate('test', (d) => {
      for (const r of d.fileRoots) if (r.id === `root:${r.projectId}` && ids.includes(r.projectId) && r.storage) r.storage = { ...r.storage, url: 'https://elsewhere.example/sites/Alt/Docs', path: 'Alt' };
    });
  });
  const fold = page.getByRole('region', { name: /außerhalb der Hauptablage/ }).locator('.pv-fold');
  await fold.waitFor();
  expectEqual(await fold.getAttribute('aria-expanded'), 'true', 'open at first');
  await fold.click();
  expectEqual(await page.evaluate(() => localStorage.getItem('drovanta-projects:ui:projects:outsideOpen')), 'false', 'the fold is kept in the interface memory');
  await page.reload();
  await ready(page);
  await page.evaluate(() => {
    const store = window.__drovantaTest.store;
    const ids = store.getState().projects.filter((p) => !p.archived && !p.baseId).slice(0, 2).map((p) => p.id);
    store.mutate('test', (d) => {
      for (const r of d.fileRoots) if (r.id === `root:${r.projectId}` && ids.includes(r.projectId) && r.storage) r.storage = { ...r.storage, url: 'https://elsewhere.example/sites/Alt/Docs', path: 'Alt' };
    });
  });
  await fold.waitFor();
  expectEqual(await fold.getAttribute('aria-expanded'), 'false', 'still folded after reopening');
  expect(await page.getByRole('region', { name: /außerhalb der Hauptablage/ }).locator('.pv-callout-row').count() === 0, 'no rows while folded');
  await fold.click();
  expectEqual(await page.evaluate(() => localStorage.getItem('drovanta-projects:ui:projects:outsideOpen')), 'true', 'unfolded by the user, and kept');
});

test('renaming follows the name rules; a number another project has is refused in the settings', async ({ page, baseURL }) => {
  await open(page, baseURL);
  await page.waitForSelector('.pv-tr[data-project-id]');
  const [first, second] = await projectNames(page);
  const row = page.locator('.pv-tr[data-project-id]').first();
  await row.click({ button: 'right' });
  await page.getByRole('menuitem', { name: /Variablen & Rollen/ }).click();
  await page.locator('.ps-dialog .ob-nav-item', { hasText: /^Allgemein/ }).click();
  const name = page.locator('.ps-dialog').getByLabel('Name', { exact: true });
  for (const [bad, reason] of [['Plan: alt', 'Diese Zeichen gehen in Ordnernamen nicht'], ['CON', 'Diesen Namen erlaubt Windows nicht'], [second, 'Ein Projekt mit dieser Bezeichnung gibt es schon']]) {
    await name.fill(bad);
    await name.press('Enter');
    await page.locator('#ps-name-hint', { hasText: reason }).waitFor();
  }
  await name.fill(`${first}  Süd`);
  await name.press('Enter');
  await page.locator('#ps-name-hint', { hasText: '= Name des Projektordners' }).waitFor();
  const numbers = await page.$$eval('.pv-tr[data-project-id] .pv-number', (els) => els.map((e) => e.textContent.trim()).filter((x) => x !== '—'));
  const other = numbers[1];
  const number = page.locator('.ps-dialog').getByLabel('Projektnummer');
  const own = await number.inputValue();
  await number.fill(other.toUpperCase() === other ? other.toLowerCase() : other.toUpperCase());
  await number.press('Enter');
  await page.locator('#ps-number-hint', { hasText: 'Projektnummer ist schon vergeben' }).waitFor();
  await page.getByRole('button', { name: 'Fertig' }).click();
  expectEqual(await row.locator('.pv-name').textContent(), `${first} Süd`, 'renamed with inner blanks squeezed');
  expectEqual(await row.locator('.pv-number').textContent(), own || '—', 'the refused number was not stored');
});

test('a built-in preset applied twice doubles nothing; an invalid preset is refused whole with its reasons', async ({ page, baseURL }) => {
  await open(page, baseURL);
  await page.waitForSelector('.pv-tr[data-project-id]');
  const openPresets = async () => {
    await page.getByRole('button', { name: 'Mehr' }).click();
    await page.getByRole('menuitem', { name: /Unternehmensvorlage anwenden/ }).click();
  };
  // Counted in the same page: a reload right after the change could race the
  // state's save and count the templates before it.
  const templateCount = async () => {
    await page.evaluate(() => (location.hash = '#/company/templates'));
    await page.waitForSelector('.tv-row');
    const n = await page.locator('.tv-row').count();
    await page.evaluate(() => (location.hash = '#/company/projects'));
    await page.waitForSelector('.pv-tr[data-project-id]');
    return n;
  };
  const before = await templateCount();
  await open(page, baseURL);
  await openPresets();
  await page.getByRole('button', { name: /Agentur/ }).click();
  const apply = page.getByRole('button', { name: /Änderung(en)? übernehmen/ });
  await apply.waitFor();
  const label = await apply.textContent();
  expect(!(await apply.isDisabled()), `something new to apply (${label})`);
  await apply.click();
  await page.locator('.app-toast', { hasText: 'übernommen' }).waitFor();
  const once = await templateCount();
  expect(once > before, `templates added (${before} → ${once})`);
  await open(page, baseURL);
  await openPresets();
  await page.getByRole('button', { name: /Agentur/ }).click();
  const again = page.getByRole('button', { name: /Änderung(en)? übernehmen/ });
  await again.waitFor();
  expectEqual(await again.textContent(), '0 Änderungen übernehmen', 'nothing new the second time');
  expect(await again.isDisabled(), 'apply disabled the second time');
  expectEqual(await page.locator('.pr-change [role=checkbox]').count(), 0, 'no check boxes: every change kept');
  await page.keyboard.press('Escape');
  expectEqual(await templateCount(), once, 'templates after the second look');

  // A file with a wrong type and a folder named "..": refused, with both reasons, nothing applied.
  await open(page, baseURL);
  await openPresets();
  const bad = JSON.stringify({
    format: 'drovanta.company-preset', version: 1, id: 'kaputt', name: 'Kaputt',
    modules: { tasks: 'ja' }, folders: [{ name: 'Eingang', children: [{ name: '..', children: [] }] }],
    templates: [{ name: 'Neu aus Datei', folders: [], buckets: [], tasks: [], variables: [], roles: [], mailDrafts: [] }],
  });
  await page.setInputFiles('[data-testid=preset-file]', { name: 'kaputt.json', mimeType: 'application/json', buffer: Buffer.from(bad) });
  const refusal = page.getByRole('alert');
  await refusal.waitFor();
  const text = await refusal.textContent();
  expect(text.includes('modules.tasks hat den falschen Typ'), `type reason in "${text}"`);
  expect(text.includes('folders[0].children[0].name'), `folder reason in "${text}"`);
  expectEqual(await page.getByRole('button', { name: /übernehmen/ }).count(), 0, 'no apply button for a refused preset');
  await page.keyboard.press('Escape');
  expectEqual(await templateCount(), once, 'nothing of the refused preset was applied');
});

test('the view works by keyboard: rows by arrows, Enter opens, the menu key opens the row menu, Ctrl+A selects', async ({ page, baseURL }) => {
  await open(page, baseURL);
  await page.waitForSelector('.pv-tr[data-project-id]');
  await page.locator('.pv-tr[data-project-id]').first().focus();
  await page.keyboard.press('ArrowDown');
  const second = await page.evaluate(() => document.activeElement?.getAttribute('data-project-id'));
  expect(second, 'focus on the second row');
  await page.keyboard.press('Shift+F10');
  await page.getByRole('menuitem', { name: 'Öffnen' }).waitFor();
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+a');
  const selected = await page.locator('.pv-tr[aria-selected=true]').count();
  expectEqual(selected, await page.locator('.pv-tr[data-project-id]').count(), 'all rows selected');
  await page.keyboard.press('Escape');
  expectEqual(await page.locator('.pv-tr[aria-selected=true]').count(), 0, 'selection cleared');
  await page.locator(`.pv-tr[data-project-id="${second}"]`).focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction((id) => document.querySelector('.main')?.getAttribute('data-project') === id, second);
});
