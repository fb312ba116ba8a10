// Changes made by clicks in the views of the running browser build, signed in against the loopback
// stand-in of Microsoft 365, and what reaches Outlook and the storage through the page's own
// engine: one table of cases, each from a fresh first start.
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { expect, expectEqual, test } from './harness.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const address = (baseURL, fake) => `${baseURL.replace(/\/$/, '')}/?graphMock=${encodeURIComponent(fake.base)}&graphUser=anna%40contoso.example`;
const TIME_KIND = "String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaKind";

/** In the page: a Graph GET through the engine's own client. */
const graphGet = (page, path) => page.evaluate(async (path) => (await window.__drovantaTest.graph.engine.transport.request({ method: 'GET', path })).body, path);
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
    const made = (await fake.log(since)).filter((e) => e.method === 'POST' && e.path.endsWith('/children'));
    expectEqual(made.map((e) => e.status), [404, 201, 201, 201].slice(4 - made.length), 'parents, then the project folder');
    const project = await page.evaluate(() => window.__drovantaTest.graph.store.getState().projects.find((p) => p.name === 'Neues Projekt'));
    const drive = project.graph.extra.driveId;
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
