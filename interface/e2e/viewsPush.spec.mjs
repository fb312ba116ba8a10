// Changes made by clicks in the views of the running browser build, signed in against the loopback
// stand-in of Microsoft 365, and what reaches Outlook and the storage through the page's own
// engine: one table of cases, each from a fresh first start. The company's projects storage comes
// in as a setup from another device would bring it; everything after that is clicks.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { expect, expectEqual, test } from './harness.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const address = (baseURL, fake) => `${baseURL.replace(/\/$/, '')}/?graphMock=${encodeURIComponent(fake.base)}&graphUser=anna%40contoso.example`;
const TIME_KIND = "String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaKind";

/** In the page: a Graph GET through the engine's own client. */
const graphGet = (page, path) => page.evaluate(async (path) => (await window.__drovantaTest.graph.engine.transport.request({ method: 'GET', path })).body, path);
const row = (page, name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });
const syncTexts = (page) => page.evaluate(() => window.__drovantaTest.graph.store.getState().sync.map((e) => e.text));
/** Waits for a line of the sync log; the failure lists the log. */
const syncSays = (page, text, timeout = 30000) =>
  page.waitForFunction((text) => window.__drovantaTest.graph.store.getState().sync.some((e) => e.text === text), text, { timeout }).catch(async () => {
    throw new Error(`no "${text}" in the sync log: ${JSON.stringify(await syncTexts(page))}`);
  });

/** A first start signed in as Anna, as a user does: the round has run, the setup and tour wait. */
async function firstStart(newContext, baseURL, fake) {
  const context = await newContext();
  const page = await context.newPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${address(baseURL, fake)}&seed=neu&lang=de`);
  await page.getByRole('button', { name: 'Los geht’s', exact: true }).click();
  await page.waitForFunction(() => !!window.__drovantaTest?.graph?.engine, null, { timeout: 30000 });
  await page.getByRole('button', { name: /Mit Microsoft 365 anmelden/ }).click();
  await page.waitForFunction(() => !!window.__drovantaTest.graph.engine.status().lastSync, null, { timeout: 60000 });
  for (const [name, exact] of [['Später einrichten', false], ['Später', true]]) {
    const later = page.getByRole('button', { name, exact });
    await later.waitFor({ timeout: 5000 }).then(() => later.click(), () => {});
  }
  const tips = page.locator('.tip-card .tip-off');
  await tips.waitFor({ timeout: 3000 }).then(() => tips.click(), () => {});
  return { context, page };
}

/** A new project made in its dialog by clicks, under the name it offers. */
async function newProject(page) {
  const name = 'Neues Projekt';
  await page.getByRole('button', { name: 'Neues Projekt' }).first().click();
  const dialog = page.locator('.app-dialog');
  await dialog.getByRole('button', { name: 'Projekt anlegen' }).click();
  await page.waitForFunction((name) => window.__drovantaTest.graph.store.getState().projects.some((p) => p.name === name), name, { timeout: 15000 });
}

/** The company's projects storage, as a setup document from another device would bring it. */
const setProjectsStorage = (page, path) => page.evaluate((path) => window.__drovantaTest.graph.store.applyExternal((d) => {
  d.setup.projectsStorage = { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path, url: 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents' };
}), path);

const CASES = [
  ['the projects view: a new project whose storage path lacks two parents gets both, then its folder; renamed onto a name taken in the storage it is refused', async ({ page, fake }) => {
    await setProjectsStorage(page, 'Kunden/2026');
    const since = (await fake.log()).at(-1).seq;
    await newProject(page);
    await syncSays(page, 'Projektordner Neues Projekt angelegt', 40000);
    const project = await page.evaluate(() => window.__drovantaTest.graph.store.getState().projects.find((p) => p.name === 'Neues Projekt'));
    const drive = project.graph.extra.driveId;
    // The project's own subfolders go into its folder right after it, on a busy machine before the log is read.
    const inside = `/items/${encodeURIComponent(project.graph.extra.folderId)}/children`;
    const made = (await fake.log(since)).filter((e) => e.method === 'POST' && e.path.endsWith('/children') && !e.path.endsWith(inside));
    expectEqual(made.map((e) => e.status), [404, 201, 201, 201].slice(4 - made.length), 'parents, then the project folder');
    const folder = await graphGet(page, `/drives/${drive}/root:/Kunden/2026/Neues%20Projekt`);
    expectEqual(folder.id, project.graph.extra.folderId, 'the project folder in the storage');

    // A folder of that name lands beside it from elsewhere; the project is renamed onto it in its settings.
    await fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Kunden/2026/Lager/liste.txt', content: 'x' } });
    await page.evaluate(() => void (location.hash = '#/company/projects'));
    const row = page.locator(`.pv-tr[data-project-id="${project.id}"]`);
    await row.click({ button: 'right' });
    await page.getByRole('menuitem', { name: /Variablen & Rollen/ }).click();
    await page.locator('.ps-dialog').getByText('Allgemein', { exact: true }).first().click();
    const name = page.locator('.ps-dialog').getByRole('textbox', { name: 'Name' });
    await name.fill('Lager');
    await name.press('Enter');
    await page.getByRole('button', { name: 'Fertig' }).click();
    const refused = 'Projektordner nicht umbenannt: „Lager“ gibt es in der Ablage schon';
    await page.waitForFunction((text) => window.__drovantaTest.graph.store.getState().projects.some((p) => p.graph?.conflict?.text === text), refused, { timeout: 30000 }).catch(async () => {
      throw new Error(`no conflict mark: ${JSON.stringify(await page.evaluate(() => window.__drovantaTest.graph.store.getState().projects.map((p) => [p.name, p.graph?.conflict])))} ${JSON.stringify(await syncTexts(page))}`);
    });
    expectEqual((await graphGet(page, `/drives/${drive}/items/${folder.id}`)).name, 'Neues Projekt', 'the folder keeps its name');
  }],
  ['the files view: a new "a.txt" where one exists is stored as "a (2).txt"; changed there since it was read, it is not overwritten', async ({ page, fake }) => {
    await setProjectsStorage(page, 'Kunden');
    await newProject(page);
    await syncSays(page, 'Projektordner Neues Projekt angelegt', 40000);
    const project = await page.evaluate(() => window.__drovantaTest.graph.store.getState().projects.find((p) => p.name === 'Neues Projekt'));
    const drive = project.graph.extra.driveId;
    const content = async (name) => page.evaluate(async (path) => {
      const a = await window.__drovantaTest.graph.engine.transport.request({ method: 'GET', path, responseType: 'text' });
      return a.status === 200 ? a.body : null;
    }, `/drives/${drive}/root:/Kunden/Neues%20Projekt/${encodeURIComponent(name)}:/content`);
    const putThere = (name, text) => fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: `Kunden/Neues Projekt/${name}`, content: text } });
    const dir = mkdtempSync(join(tmpdir(), 'viewspush-'));
    try {
      writeFileSync(join(dir, 'a.txt'), 'neu');
      await page.evaluate((id) => void (location.hash = `#/project/${id}/files`), project.id);
      await page.locator('.fv-items, .fv-empty').first().waitFor();
      // Another device puts "a.txt" there a moment before mine goes up.
      await putThere('a.txt', 'alt');
      await page.locator('.fv-main').click({ button: 'right', position: { x: 300, y: 300 } });
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByRole('menuitem', { name: /^Dateien hochladen/ }).click()]);
      await chooser.setFiles(join(dir, 'a.txt'));
      await syncSays(page, '„a.txt“ gab es dort schon – als „a (2).txt“ abgelegt', 40000);
      await row(page, 'a (2).txt').waitFor();
      expectEqual([await content('a (2).txt'), await content('a.txt')], ['neu', 'alt'], 'the two files in the storage');

      // Changed there after it was read: my edit in the pane is not written over it.
      await putThere('a (2).txt', 'von anderswo');
      await row(page, 'a (2).txt').click();
      await page.locator('.fvp textarea').fill('meins');
      await page.keyboard.press('Control+s');
      const changed = 'a (2).txt wurde in OneDrive/SharePoint geändert';
      await page.waitForFunction((text) => window.__drovantaTest.graph.store.getState().files.some((f) => f.graph?.conflict?.text === text), changed, { timeout: 30000 }).catch(async () => {
        throw new Error(`no conflict mark: ${JSON.stringify(await page.evaluate(() => window.__drovantaTest.graph.store.getState().files.map((f) => [f.name, f.graph])))} ${JSON.stringify(await syncTexts(page))}`);
      });
      expectEqual(await content('a (2).txt'), 'von anderswo', 'the storage keeps the other change');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }],
  ['the time bar: the first ended activity makes the time calendar with its mark, and the activity its event', async ({ page }) => {
    await newProject(page);
    const bar = page.locator('footer.timebar');
    await bar.getByRole('button', { name: 'Einstempeln' }).click();
    await bar.getByRole('button', { name: /Tätigkeit wählen/ }).click();
    const row = page.locator('#project-pick-list [role="option"][data-project]', { hasText: 'Neues Projekt' }).first();
    await row.click();
    const general = page.getByRole('menuitemradio', { name: 'Projekt allgemein' });
    await general.or(bar.locator('.timebar-activity.is-running')).first().waitFor();
    if (await general.isVisible()) await general.click();
    await bar.locator('.timebar-activity.is-running').waitFor();
    await page.waitForTimeout(1500);
    await bar.getByRole('button', { name: 'Tätigkeit beenden' }).click();
    await syncSays(page, 'Kalender „drov:anta Zeiten“ in Outlook angelegt', 40000);
    const calendars = (await graphGet(page, `/me/calendars?$expand=${encodeURIComponent(`singleValueExtendedProperties($filter=id eq '${TIME_KIND}')`)}`)).value.filter((c) => c.name === 'drov:anta Zeiten');
    expectEqual(calendars.map((c) => c.singleValueExtendedProperties?.[0]?.value), ['time-calendar'], 'the time calendar and its mark');
    const events = (await graphGet(page, `/me/calendars/${calendars[0].id}/events?$select=subject`)).value;
    expectEqual(events.length, 1, 'events of the time calendar');
    expect(events[0].subject.includes('Neues Projekt'), `the event names the project: ${events[0].subject}`);
  }],
];

for (const [name, run] of CASES) {
  test(name, async ({ baseURL, newContext }) => {
    const fake = await startFake({ seed: SEED });
    try {
      const { context, page } = await firstStart(newContext, baseURL, fake);
      await run({ page, fake });
      await context.close();
    } finally {
      fake.stop();
    }
  });
}
