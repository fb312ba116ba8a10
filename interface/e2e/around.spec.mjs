// Files around the views in the browser: three files dropped from the desktop
// onto a sidebar project land in its incoming folder and show in its files;
// links in page content open only web and mail addresses, and only through
// the platform's opener.
import { test, expect, expectEqual } from './harness.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 60000 });

async function open(page, baseURL, hash = '#/company/projects') {
  await page.setViewportSize({ width: 1440, height: 900 });
  // The large set exposes the store to the driver.
  await page.goto(`${baseURL}?seed=gross&e2e=1${hash}`);
  await ready(page);
  await page.waitForFunction(() => window.__drovantaTest?.store && window.__drovantaTest?.drafts, null, { timeout: 60000 });
  await page.getByRole('radio', { name: 'Alle' }).click();
  await page.waitForSelector('.sidebar-list .project-row');
}

test('three desktop files dropped onto a sidebar project are filed in its incoming folder', async ({ page, baseURL, screenshot }) => {
  await open(page, baseURL);
  const row = page.locator('.sidebar-list .project-row[data-project]').first();
  const projectId = await row.getAttribute('data-project');
  const box = await row.boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  // What a file manager's drag hands the page: a drop carrying three files.
  await page.evaluate(({ at }) => {
    const dt = new DataTransfer();
    for (const [name, text] of [['Aufmass.txt', 'Raum 1: 24 m²'], ['Foto-Nordseite.txt', 'Bild'], ['Protokoll.txt', 'Termin am Montag']]) dt.items.add(new File([text], name, { type: 'text/plain' }));
    const el = document.elementFromPoint(at.x, at.y);
    for (const type of ['dragenter', 'dragover']) el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: at.x, clientY: at.y, dataTransfer: dt }));
    window.__dropData = dt;
  }, { at });
  await page.waitForSelector(`.project-row[data-project="${projectId}"][data-drop-over=""]`);
  await page.evaluate(({ at }) => {
    const el = document.elementFromPoint(at.x, at.y);
    el.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, clientX: at.x, clientY: at.y, dataTransfer: window.__dropData }));
  }, { at });
  await page.waitForSelector('.project-drop');
  await page.waitForFunction(() => /3 Elemente/.test(document.querySelector('.project-drop-head')?.textContent ?? ''));
  const chosen = (await page.locator('.project-drop-folder.is-chosen').textContent()).trim();
  await screenshot('project-drop-popover');
  await page.getByTestId('project-drop-confirm').click();
  await page.waitForFunction(
    ({ projectId, chosen }) => {
      const s = window.__drovantaTest.store.getState();
      const folder = s.files.find((f) => f.rootId === `root:${projectId}` && f.kind === 'folder' && !f.parentId && f.name === chosen && !f.trashedAt);
      return folder && ['Aufmass.txt', 'Foto-Nordseite.txt', 'Protokoll.txt'].every((n) => s.files.some((f) => f.parentId === folder.id && f.name === n && !f.trashedAt));
    },
    { projectId, chosen },
  );
  expect((await page.textContent('.app-toast')).includes('3 Dateien →'), 'filed toast');
  // And the project's files show them.
  await page.goto(`${baseURL}?seed=gross&e2e=1#/project/${projectId}/files`);
  await ready(page);
  await page.getByText(chosen, { exact: true }).first().dblclick();
  await page.getByText('Protokoll.txt').first().waitFor();
  expect(await page.getByText('Aufmass.txt').first().isVisible(), 'Aufmass.txt listed');
  await screenshot('filed-in-project');
});

test('links in content: javascript:, data: and file: do nothing; https goes to the opener', async ({ page, baseURL }) => {
  await open(page, baseURL, '#/personal/mail');
  await page.evaluate(() => {
    window.__opened = [];
    window.__drovantaTest.platform.openUrl = async (url) => void window.__opened.push(url);
    const body = document.createElement('div');
    body.className = 'mail-body-sample';
    body.style.cssText = 'position:fixed;left:300px;top:300px;z-index:9999;background:#fff;padding:8px;display:flex;gap:12px';
    body.innerHTML = '<a id="l-js" href="javascript:window.__hit=1">js</a><a id="l-data" href="data:text/html,<b>x</b>">data</a><a id="l-file" href="file:///etc/passwd">file</a><a id="l-web" href="https://example.com/angebot" target="_blank">web</a><a id="l-plain" href="https://example.com/plain">plain</a>';
    document.body.append(body);
  });
  const before = page.url();
  const pages = page.context().pages().length;
  for (const id of ['l-js', 'l-data', 'l-file']) await page.click(`#${id}`);
  await page.waitForTimeout(300);
  expectEqual(await page.evaluate(() => window.__hit ?? null), null, 'no script ran');
  expectEqual(page.url(), before, 'the page stayed');
  expectEqual(await page.evaluate(() => window.__opened), [], 'nothing opened');
  await page.click('#l-web');
  await page.click('#l-plain');
  await page.waitForFunction(() => window.__opened.length === 2);
  expectEqual(await page.evaluate(() => window.__opened), ['https://example.com/angebot', 'https://example.com/plain'], 'opened through the opener');
  expectEqual(page.context().pages().length, pages, 'no new tab of the page itself');
  expectEqual(page.url(), before, 'the page stayed');
});

test('a folder linked to a project in the browser shows as a root of the project with its tree', async ({ page, baseURL, screenshot }) => {
  const { mkdtemp, mkdir, writeFile } = await import('node:fs/promises');
  const { join } = await import('node:path');
  const { tmpdir } = await import('node:os');
  const dir = join(await mkdtemp(join(tmpdir(), 'around-')), 'Bestandspläne');
  await mkdir(join(dir, 'Erdgeschoss'), { recursive: true });
  await writeFile(join(dir, 'Erdgeschoss', 'Grundriss EG.txt'), 'EG');
  await writeFile(join(dir, 'Lageplan.txt'), 'Lage');
  await open(page, baseURL);
  const row = page.locator('.sidebar-list .project-row[data-project]').nth(1);
  const projectId = await row.getAttribute('data-project');
  await row.click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Weiteren Ordner verknüpfen' }).click();
  await page.waitForSelector('.link-folder');
  await page.getByTestId('link-folder-input').setInputFiles(dir);
  await page.getByText('2 Dateien').waitFor();
  await screenshot('link-folder-dialog');
  await page.getByRole('button', { name: 'Verknüpfen', exact: true }).click();
  await page.waitForFunction(
    (projectId) => {
      const s = window.__drovantaTest.store.getState();
      const root = s.fileRoots.find((r) => r.projectId === projectId && r.linked && r.label === 'Bestandspläne');
      if (!root) return false;
      const eg = s.files.find((f) => f.rootId === root.id && f.name === 'Erdgeschoss' && f.kind === 'folder' && !f.parentId);
      return !!eg && s.files.some((f) => f.parentId === eg.id && f.name === 'Grundriss EG.txt') && s.files.some((f) => f.rootId === root.id && !f.parentId && f.name === 'Lageplan.txt');
    },
    projectId,
  );
  expect((await page.textContent('.app-toast')).includes('„Bestandspläne“ verknüpft'), 'linked toast');
  await page.goto(`${baseURL}?seed=gross&e2e=1#/project/${projectId}/files`);
  await ready(page);
  await page.getByText('Bestandspläne').first().waitFor();
  await screenshot('linked-root-in-files');
});

test('a draft in the journal when the page dies is restored at the next start', async ({ page, baseURL }) => {
  await open(page, baseURL, '#/personal/mail');
  const subject = 'Angebot Vermessung Nordhang';
  await page.evaluate((subject) => {
    const t = window.__drovantaTest;
    const s = t.store.getState();
    const box = s.mailboxes.find((b) => b.ownerId === s.me);
    // What the composer writes 300 ms after each keystroke.
    t.drafts.journalPut(t.drafts.newJournalKey(), { mailboxId: box.id, subject, body: 'Sehr geehrte Damen und Herren,', to: [{ name: 'Kim', email: 'kim@kunde.de' }], cc: [], bcc: [], attachments: [] });
  }, subject);
  // The page goes away before any save of the state (the large set never saves it).
  await page.reload();
  const next = page;
  await ready(next);
  await next.waitForFunction(
    (subject) => window.__drovantaTest?.store?.getState().mails.some((m) => m.isDraft && m.subject === subject && m.body.startsWith('Sehr geehrte')),
    subject,
    { timeout: 60000 },
  );
  await next.waitForFunction((subject) => [...document.querySelectorAll('.app-toast')].some((t) => t.textContent.includes(`Entwurf „${subject}“ wiederhergestellt`)), subject);
  expectEqual(await next.evaluate(() => Object.keys(window.__drovantaTest.drafts.readJournal()).length <= 1), true, 'journal holds at most the restored entry');
});

test('a mail draft takes a project file and a file of the computer, by keyboard, in both themes', async ({ page, baseURL, screenshot }) => {
  const { axe } = await import('./harness.mjs');
  await open(page, baseURL);
  const projectId = await page.evaluate(() => {
    const s = window.__drovantaTest.store.getState();
    const withFiles = s.projects.find((p) => s.files.some((f) => f.rootId === `root:${p.id}` && f.kind === 'file' && !f.trashedAt && !f.cloud));
    return withFiles.id;
  });
  await page.goto(`${baseURL}?seed=gross&e2e=1#/project/${projectId}/mail`);
  await ready(page);
  await page.getByRole('button', { name: 'Neue Mail' }).click();
  // Focus starts in To; the keyboard carries on to subject and body.
  await page.keyboard.type('kim@kunde.de');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Pläne Nordhang');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Anbei die Pläne.');
  await page.getByRole('button', { name: 'Projektdatei anhängen' }).click();
  await page.waitForSelector('.att-picker');
  await page.getByRole('searchbox', { name: 'Datei suchen' }).fill('.');
  await page.locator('.att-picker-list input[type="checkbox"]').first().check();
  await page.locator('.att-picker').getByRole('button', { name: 'Anhängen', exact: true }).click();
  await page.waitForSelector('.composer .att-chip');
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Vom Computer anhängen' }).click();
  await (await chooser).setFiles({ name: 'Aufmass Nordhang.txt', mimeType: 'text/plain', buffer: Buffer.from('Raum 1: 24 m²') });
  await page.waitForFunction(() => document.querySelectorAll('.composer .att-chip').length === 2);
  // 300 ms later the draft in the state holds both attachments and the text.
  await page.waitForFunction(() => {
    const m = window.__drovantaTest.store.getState().mails.find((x) => x.isDraft && x.subject === 'Pläne Nordhang');
    return m && m.body === 'Anbei die Pläne.' && m.to[0]?.email === 'kim@kunde.de' && m.attachments.length === 2 && m.attachments.some((a) => a.name === 'Aufmass Nordhang.txt' && a.content?.type === 'blob');
  });
  for (const theme of ['dark', 'light']) {
    if (theme === 'light') {
      await page.click('.titlebar-account');
      await page.getByRole('menuitem', { name: 'Helles Design' }).click();
      await page.waitForFunction(() => document.documentElement.classList.contains('hc-theme-light'));
    }
    await screenshot(`composer-${theme}-1440`);
    await axe(page, `composer ${theme}`);
    await page.setViewportSize({ width: 375, height: 800 });
    await screenshot(`composer-${theme}-375`);
    await axe(page, `composer ${theme} narrow`);
    await page.setViewportSize({ width: 1440, height: 900 });
  }
  // Escape closes the composer as a draft and gives the focus back to the button that opened it.
  await page.locator('.composer-body').focus();
  await page.keyboard.press('Escape');
  await page.waitForSelector('.composer', { state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.textContent?.includes('Neue Mail'));
  const toastText = await page.textContent('.app-toasts');
  expect(toastText.includes('Als Entwurf gespeichert'), `saved as draft toast: ${toastText}`);
  expect(await page.locator('.mailtab-draft', { hasText: 'Pläne Nordhang' }).isVisible(), 'the draft is listed');
});

test('a template\'s folder tree is edited by keyboard: rename, subfolder, new folder, delete; Undo brings a deleted branch back', async ({ page, baseURL, screenshot }) => {
  const { axe } = await import('./harness.mjs');
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}?seed=gross&e2e=1#/company/templates`);
  await ready(page);
  await page.waitForFunction(() => window.__drovantaTest?.store, null, { timeout: 60000 });
  await page.locator('.tv-row').first().click();
  await page.waitForSelector('.tv-editor .ft-row');
  const tplId = await page.evaluate(() => {
    const s = window.__drovantaTest.store.getState();
    const name = document.querySelector('.tv-editor h2').textContent;
    return s.templates.find((x) => x.name === name).id;
  });
  const tree = () => page.evaluate((id) => JSON.stringify(window.__drovantaTest.store.getState().templates.find((x) => x.id === id).folders), tplId);
  const before = JSON.parse(await tree());
  const first = page.locator('.tv-editor .ft-name').first();
  await first.fill('00 Eingang neu');
  await page.keyboard.press('Enter');
  await page.waitForFunction((id) => window.__drovantaTest.store.getState().templates.find((x) => x.id === id).folders[0].name === '00 Eingang neu', tplId);
  // The row's menu by keyboard: a subfolder of the first folder.
  await page.locator('.tv-editor .ft-more').first().focus();
  await page.keyboard.press('Enter');
  await page.getByRole('menuitem', { name: 'Unterordner' }).waitFor();
  await page.keyboard.press('Enter');
  await page.waitForFunction((id) => window.__drovantaTest.store.getState().templates.find((x) => x.id === id).folders[0].children.at(-1)?.name === 'Neuer Ordner', tplId);
  await page.locator('.tv-editor .ft-add').click();
  await page.waitForFunction(({ id, n }) => window.__drovantaTest.store.getState().templates.find((x) => x.id === id).folders.length === n + 1, { id: tplId, n: before.length });
  for (const theme of ['dark', 'light']) {
    if (theme === 'light') {
      await page.click('.titlebar-account');
      await page.getByRole('menuitem', { name: 'Helles Design' }).click();
      await page.waitForFunction(() => document.documentElement.classList.contains('hc-theme-light'));
    }
    await page.locator('.tv-editor .ft').scrollIntoViewIfNeeded();
    await screenshot(`folder-tree-${theme}-1440`);
    await axe(page, `folder tree editor ${theme}`);
  }
  const edited = JSON.parse(await tree());
  // Deleting the first folder takes its subfolders along; Undo brings them back.
  await page.locator('.tv-editor .ft-row').first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Löschen' }).click();
  await page.waitForFunction(({ id, n }) => window.__drovantaTest.store.getState().templates.find((x) => x.id === id).folders.length === n, { id: tplId, n: edited.length - 1 });
  // Undo from outside the name fields (inside one, Ctrl+Z is the field's own).
  await page.locator('.tv-editor .ft-add').focus();
  await page.keyboard.press('Control+z');
  await page.waitForFunction(({ id, want }) => JSON.stringify(window.__drovantaTest.store.getState().templates.find((x) => x.id === id).folders) === want, { id: tplId, want: JSON.stringify(edited) });
});

test('an invitation attached to a draft opens as its event and is taken over into the calendar', async ({ page, baseURL, screenshot }) => {
  const { axe } = await import('./harness.mjs');
  await open(page, baseURL, '#/personal/mail');
  await page.getByRole('button', { name: 'Neue Mail' }).click();
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Vom Computer anhängen' }).click();
  const ics = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'METHOD:REQUEST', 'BEGIN:VEVENT', 'UID:e2e-1', 'SUMMARY:Abnahme Nordhang', 'LOCATION:Baustelle\\, Tor 2', 'ORGANIZER;CN="Kim Muster":mailto:kim@kunde.de', 'DTSTART;TZID=W. Europe Standard Time:20250612T100000', 'DTEND;TZID=W. Europe Standard Time:20250612T113000', 'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n');
  await (await chooser).setFiles({ name: 'Einladung.ics', mimeType: 'text/calendar', buffer: Buffer.from(ics) });
  for (const theme of ['dark', 'light']) {
    if (theme === 'light') {
      await page.keyboard.press('Escape');
      await page.waitForSelector('.fc-dialog', { state: 'detached' });
      await page.click('.titlebar-account');
      await page.getByRole('menuitem', { name: 'Helles Design' }).click();
      await page.waitForFunction(() => document.documentElement.classList.contains('hc-theme-light'));
    }
    await page.locator('.composer .att-chip-open', { hasText: 'Einladung.ics' }).click();
    await page.getByText('Abnahme Nordhang').waitFor();
    await screenshot(`invitation-${theme}`);
    await axe(page, `invitation ${theme}`);
  }
  await page.getByRole('button', { name: 'In Kalender übernehmen' }).click();
  await page.getByText('Schon im Kalender').waitFor();
  const made = await page.evaluate(() => window.__drovantaTest.store.getState().events.find((e) => e.title === 'Abnahme Nordhang'));
  expectEqual([made.start, made.end, made.location], ['2025-06-12T08:00:00.000Z', '2025-06-12T09:30:00.000Z', 'Baustelle, Tor 2'], 'the event in Berlin time');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.fc-dialog', { state: 'detached' });
});

test('contact cards attached to a draft: a known one offers nothing to save, a new one is saved', async ({ page, baseURL, screenshot }) => {
  const { axe } = await import('./harness.mjs');
  await open(page, baseURL, '#/personal/mail');
  const known = await page.evaluate(() => {
    const c = window.__drovantaTest.store.getState().contacts.find((x) => x.emails.length === 1 && x.phones.length === 0);
    return { name: c.name, email: c.emails[0].toUpperCase() };
  });
  await page.getByRole('button', { name: 'Neue Mail' }).click();
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Vom Computer anhängen' }).click();
  const vcf = [`BEGIN:VCARD\r\nVERSION:3.0\r\nFN:${known.name}\r\nEMAIL:${known.email}\r\nEND:VCARD`, 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Rita Neumann\r\nORG:Neumann Bau\r\nEMAIL:rita@neumann-bau.de\r\nTEL:+49 711 5550\r\nEND:VCARD', ''].join('\r\n');
  await (await chooser).setFiles({ name: 'Kontakte.vcf', mimeType: 'text/vcard', buffer: Buffer.from(vcf) });
  await page.locator('.composer .att-chip-open', { hasText: 'Kontakte.vcf' }).click();
  await page.getByText('Rita Neumann').waitFor();
  const cards = page.locator('.fc-card');
  expect((await cards.nth(0).textContent()).includes('Schon in deinen Kontakten'), 'the known card offers nothing to save');
  await screenshot('contact-cards-dark');
  await axe(page, 'contact cards');
  await page.getByRole('button', { name: 'Als Kontakt speichern' }).click();
  await page.waitForFunction(() => window.__drovantaTest.store.getState().contacts.some((c) => c.emails.includes('rita@neumann-bau.de') && c.phones.includes('+49 711 5550') && c.name === 'Rita Neumann'));
  await page.locator('.fc-card', { hasText: 'Rita Neumann' }).getByText('Schon in deinen Kontakten').waitFor();
  expect((await page.textContent('.app-toasts')).includes('Kontakt gespeichert'), 'saved toast');
});

test('the sidebar\'s project folders dialog shows the main storage and adds a typed parent folder, by keyboard, in both themes', async ({ page, baseURL, screenshot }) => {
  const { axe, useTheme } = await import('./harness.mjs');
  await open(page, baseURL);
  const mine = () => page.evaluate(() => {
    const s = window.__drovantaTest.store.getState();
    return (s.personalSetup?.[s.me]?.projectFolders ?? []).map((b) => b.name);
  });
  const before = await mine();
  const dialog = page.getByRole('dialog', { name: 'Projektordner' });
  for (const theme of ['dark', 'light']) {
    await useTheme(page, theme);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.getByRole('button', { name: 'Projekt-Überordner hinzufügen' }).click();
    await dialog.waitFor();
    // Opened ready to add: the place field has the focus.
    await page.waitForFunction(() => document.activeElement?.closest('.pf-add') && document.activeElement.tagName === 'INPUT');
    if (theme === 'dark') {
      await page.keyboard.type('\\\\nas\\privat\\Angebote 2027');
      await page.keyboard.press('Enter');
      await page.waitForFunction((n) => { const s = window.__drovantaTest.store.getState(); return (s.personalSetup?.[s.me]?.projectFolders ?? []).length === n + 1; }, before.length);
      expectEqual((await mine()).at(-1), 'Angebote 2027', 'the new parent folder');
    }
    await dialog.getByText('\\\\nas\\privat\\Angebote 2027').waitFor();
    await screenshot(`project-folders-${theme}-1440`);
    await axe(page, `project folders ${theme}`);
    await page.setViewportSize({ width: 375, height: 800 });
    await screenshot(`project-folders-${theme}-375`);
    await axe(page, `project folders ${theme} narrow`);
    await page.setViewportSize({ width: 1440, height: 900 });
    await dialog.getByRole('button', { name: 'Fertig' }).click();
    await dialog.waitFor({ state: 'detached' });
  }
});
