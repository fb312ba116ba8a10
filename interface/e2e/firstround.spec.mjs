// The first whole round in the browser variant: a first start with the page pointed at the
// loopback stand-in carrying a whole company (tenant-full.json). Signing in pulls the company into
// the state and the views (sidebar, projects view, the plan's project with its 12 tasks) and
// writes none of the company's data; loading the page again and signing in reads mail by its delta
// links only.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { test } from './harness.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-full.json', import.meta.url));
const WRITES = new Set(['PUT', 'PATCH', 'DELETE']);
// A batch and Microsoft Search are reads sent as POST.
const isWrite = (e) => e.path.startsWith('/v1.0') && (WRITES.has(e.method) || (e.method === 'POST' && !e.path.includes('$batch') && !e.path.endsWith('/search/query')));
// My own settings document: the sign-in begins the first-run record there.
const isOwnSettings = (e) => e.method === 'PUT' && e.path.startsWith('/v1.0/me/drive/special/approot:/einstellungen.json:/content');
// The round's upkeep beside the setup: the steward's staff roster, my join mark and this device's
// record in the people file, each written once.
const UPKEEP = ['/.drovanta/mitarbeiter.json:/content', '/.drovanta/verbunden/', '/.drovanta/personen.json:/content'];
const isUpkeep = (e) => e.method === 'PUT' && UPKEEP.some((part) => e.path.includes(part));
const lastSync = (page) => page.evaluate(() => window.__drovantaTest?.graph?.engine?.status().lastSync ?? null);

test('signing in pulls the whole company into the views, writes nothing of it, and a new page reads mail by its delta links', async ({ page, baseURL }) => {
  const fake = await startFake({ seed: SEED });
  try {
    await page.setViewportSize({ width: 1440, height: 900 });
    const address = `${baseURL.replace(/\/$/, '')}/?lang=en&graphMock=${encodeURIComponent(fake.base)}&graphUser=anna@contoso.example`;
    // A first start: nothing stored, the sign-in screen.
    await page.goto(`${address}&seed=neu`);
    await page.waitForSelector('[data-signin-state]', { timeout: 30000 });
    await page.getByRole('button', { name: 'Get started', exact: true }).click();
    await page.waitForFunction(() => !!window.__drovantaTest?.graph?.engine, null, { timeout: 30000 });
    await page.getByRole('button', { name: /Sign in with Microsoft 365/ }).click();
    await page.waitForFunction(() => !!window.__drovantaTest.graph.engine.status().lastSync, null, { timeout: 60000 });
    await page.waitForTimeout(1500);
    assert.deepEqual((await fake.log()).filter(isWrite).filter((e) => !isOwnSettings(e) && !isUpkeep(e)).map((e) => `${e.method} ${e.path}`), []);
    const upkeep = (await fake.log()).filter(isUpkeep).map((e) => e.path);
    assert.deepEqual([...new Set(upkeep)], upkeep);

    // Anna leads none of the projects yet: the sidebar's "All" lists them.
    await page.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'All').click());
    await page.waitForFunction(() => document.querySelectorAll('.project-row[data-project]').length === 5, null, { timeout: 20000 });
    await page.evaluate(() => void (location.hash = '#/company/projects'));
    await page.waitForFunction(() => document.querySelectorAll('.pv-tr[data-project-id]').length === 5, null, { timeout: 20000 });
    const row = await page.evaluate(() => {
      const id = [...document.querySelectorAll('.project-row[data-project]')].find((r) => r.textContent.includes('Neubau Nord')).getAttribute('data-project');
      const r = document.querySelector(`.pv-tr[data-project-id="${id}"]`);
      return { open: r.querySelector('.pv-open [data-tip]')?.getAttribute('data-tip') ?? '', progress: r.querySelector('.pv-progress')?.textContent ?? '' };
    });
    // 12 tasks: 8 open, 4 done.
    assert.match(row.open, /(^|\D)8 tasks/, row.open);
    assert.match(row.progress, /33 %/, row.progress);

    // The state and the delta links stay in the browser; loading the page again starts a new first round.
    // The page writes its state a moment after the last change.
    await page.waitForTimeout(3000);
    const before = await lastSync(page);
    const from = (await fake.log()).length;
    await page.goto(address);
    // The stand-in's sign-in lives in the page only: sign in again, as the account menu would.
    await page.waitForFunction(() => !!window.__drovantaTest?.graph?.engine, null, { timeout: 30000 });
    await page.evaluate(() => window.__drovantaTest.graph.engine.login());
    await page.waitForFunction((old) => {
      const at = window.__drovantaTest?.graph?.engine?.status().lastSync;
      return !!at && at !== old;
    }, before, { timeout: 60000 });
    await page.evaluate(() => void (location.hash = '#/company/projects'));
    await page.waitForFunction(() => document.querySelectorAll('.pv-tr[data-project-id]').length === 5, null, { timeout: 20000 });
    const since = (await fake.log()).slice(from);
    assert.deepEqual(since.filter((e) => /\/(mailFolders\/[^/]+|me)\/messages(\?|$)/.test(e.path) && !e.path.includes('delta')).map((e) => e.path), [], 'mail by delta links only');
    assert.ok(since.some((e) => /\/messages\/delta/.test(e.path)), 'mail was read by delta');
    // The account's state came back as the account's: no unchanged document is downloaded again
    // (the steward's once-per-session look for a second setup reads the team root's signpost).
    const downloads = since.filter((e) => e.status === 200 && /\/content$/.test(e.path.split('?')[0]) && !e.path.includes('/wegweiser.json'));
    assert.deepEqual(downloads.map((e) => e.path), [], 'no document downloaded again');
    assert.deepEqual(since.filter(isWrite).filter((e) => !isOwnSettings(e)).map((e) => `${e.method} ${e.path}`), []);
  } finally {
    fake.stop();
  }
});
