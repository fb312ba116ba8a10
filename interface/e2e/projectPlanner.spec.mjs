// A project created in the projects view of the running browser build, signed in to the loopback
// stand-in of Microsoft 365: the engine's own planning and queue make its Planner plan and then its
// statuses as buckets, one POST each with an order hint, under the lock file in the new project
// folder, released with the lock's entity tag.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { test } from './harness.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-full.json', import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const LOCK = '/.drovanta/ablauf-anlegen.json';

/** Anna signed in on a first start, the company setup and the tour left for later. */
async function signIn(page, baseURL, fake) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL.replace(/\/$/, '')}/?lang=en&seed=neu&graphMock=${encodeURIComponent(fake.base)}&graphUser=anna@contoso.example`);
  await page.getByRole('button', { name: 'Get started', exact: true }).click();
  await page.waitForFunction(() => !!window.__drovantaTest?.graph?.engine, null, { timeout: 30000 });
  await page.getByRole('button', { name: /Sign in with Microsoft 365/ }).click();
  await page.waitForFunction(() => !!window.__drovantaTest.graph.engine.status().lastSync, null, { timeout: 60000 });
  const later = page.getByRole('button', { name: /^Set up later/ });
  await later.waitFor({ timeout: 15000 });
  await later.click();
  await page.locator('.fr-backdrop').waitFor({ state: 'detached' });
  const tour = page.getByRole('button', { name: 'Later', exact: true });
  await tour.waitFor({ timeout: 5000 }).then(() => tour.click(), () => {});
}

// The Planner calls and the lock file's, without the preflights and the rounds' other reads.
const plannerCalls = (log) => log.filter((e) => e.method !== 'OPTIONS' && e.path.startsWith('/v1.0/')
  && (e.path.includes('/planner/') || e.path.includes(LOCK)));
const shape = (e) => `${e.method} ${e.path.split('?')[0].replace(/\/items\/[^/:]+:/, '/items/<folder>:').replace(/\/plans\/[^/]+\/buckets$/, '/plans/<plan>/buckets')}`;

test('a project made in the new-project dialog gets its plan, then its statuses as buckets in order under the lock, released with If-Match', async ({ page, baseURL }) => {
  const fake = await startFake({ seed: SEED });
  try {
    await signIn(page, baseURL, fake);
    const since = (await fake.log()).at(-1).seq;
    await page.evaluate(() => void (location.hash = '#/company/projects'));
    await page.waitForSelector('.pv-tr[data-project-id]', { timeout: 20000 });
    await page.locator('.pv-toolbar').getByRole('button', { name: 'New project' }).click();
    await page.waitForSelector('.np-dialog');
    await page.locator('.np-dialog .ob-nav-item', { hasText: /^Project/ }).first().click();
    await page.getByLabel('Name', { exact: true }).click();
    await page.keyboard.type('Hafenkante');
    await page.getByRole('button', { name: 'Create project' }).click();
    await page.waitForFunction(() => /#\/project\/[^/]+\/files/.test(location.hash));

    // The engine plans the new records 250 ms after the change and its queue carries them out.
    const end = Date.now() + 60000;
    let calls = [];
    while (!calls.some((e) => e.method === 'DELETE' && e.path.includes(LOCK)) && Date.now() < end) {
      await sleep(200);
      calls = plannerCalls(await fake.log(since));
    }
    const local = await page.evaluate(() => {
      const s = window.__drovantaTest.graph.store.getState();
      const project = s.projects.find((p) => p.name === 'Hafenkante');
      const buckets = s.buckets.filter((b) => b.projectId === project.id).sort((a, b) => a.order - b.order);
      return { planId: project.graph?.extra?.planId, buckets: buckets.map((b) => ({ name: b.name, id: b.graph?.id, hint: b.graph?.extra?.orderHint })) };
    });
    assert.ok(local.buckets.length >= 2, `the template's statuses (${local.buckets.length})`);
    assert.deepEqual(calls.map(shape), [
      'GET /v1.0/groups/team-1/planner/plans',
      'POST /v1.0/planner/plans',
      `PUT /v1.0/drives/D-projekte-dokumente/items/<folder>:${LOCK}:/content`,
      'GET /v1.0/planner/plans/<plan>/buckets',
      ...local.buckets.map(() => 'POST /v1.0/planner/buckets'),
      `DELETE /v1.0/drives/D-projekte-dokumente/items/<folder>:${LOCK}`,
    ]);
    const [, plan, put, read, ...rest] = calls;
    const release = rest.at(-1);
    assert.deepEqual([plan.status, put.status, read.status, release.status], [201, 201, 200, 204]);
    assert.match(put.path, /@microsoft\.graph\.conflictBehavior=fail/);
    // The stand-in answers a DELETE whose If-Match is not the file's entity tag with 412.
    assert.ok(release.ifMatch && release.ifMatch !== '*', `the lock is released with its entity tag (${release.ifMatch})`);
    assert.equal(read.path, `/v1.0/planner/plans/${local.planId}/buckets`);

    // Planner holds the statuses in the project's order, each placed after the one before it.
    const remote = await page.evaluate(async (planId) => {
      const http = window.__drovantaTest.graph.engine.transport;
      const answer = await http.request({ method: 'GET', path: `/planner/plans/${planId}/buckets` });
      return answer.body.value.map((b) => ({ name: b.name, id: b.id, hint: b.orderHint }));
    }, local.planId);
    assert.deepEqual(remote.map((b) => [b.name, b.id]), local.buckets.map((b) => [b.name, b.id]));
    assert.deepEqual(remote.map((b) => b.hint), local.buckets.map((b) => b.hint));
    assert.equal(remote[0].hint.trim().startsWith('!'), true, `the first bucket goes first (${remote[0].hint})`);
    for (let i = 1; i < remote.length; i++) assert.ok(remote[i].hint.startsWith(`${remote[i - 1].hint} `), `“${remote[i].name}” is placed after “${remote[i - 1].name}”: ${remote[i].hint}`);
  } finally {
    fake.stop();
  }
});
