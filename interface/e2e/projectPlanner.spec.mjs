// A project created in the projects view of the running browser build, signed in to the loopback
// stand-in of Microsoft 365: the engine's own planning and queue make its Planner plan and then its
// statuses as buckets, one POST each with an order hint, under the lock file in the new project
// folder, released with the lock's entity tag. Another device's lock found there keeps them
// waiting while it is fresh and is removed and taken once it is 3 minutes old.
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

/** A new project of the first template, named in the projects view's new-project dialog. */
async function createInDialog(page, name) {
  await page.evaluate(() => void (location.hash = '#/company/projects'));
  await page.waitForSelector('.pv-tr[data-project-id]', { timeout: 20000 });
  await page.locator('.pv-toolbar').getByRole('button', { name: 'New project' }).click();
  await page.waitForSelector('.np-dialog');
  await page.locator('.np-dialog .ob-nav-item', { hasText: /^Project/ }).first().click();
  await page.getByLabel('Name', { exact: true }).click();
  await page.keyboard.type(name);
  await page.getByRole('button', { name: 'Create project' }).click();
  await page.waitForFunction(() => /#\/project\/[^/]+\/files/.test(location.hash));
}

/** Polls the fake's log from `since` until `found` holds (60 s at most); answers the Planner and lock calls. */
async function callsUntil(fake, since, found) {
  const end = Date.now() + 60000;
  for (;;) {
    const calls = plannerCalls(await fake.log(since));
    if (found(calls) || Date.now() > end) return calls;
    await sleep(200);
  }
}

const isRelease = (e) => e.method === 'DELETE' && e.path.includes(LOCK);

test('a project made in the new-project dialog gets its plan, then its statuses as buckets in order under the lock, released with If-Match', async ({ page, baseURL }) => {
  const fake = await startFake({ seed: SEED });
  try {
    await signIn(page, baseURL, fake);
    const since = (await fake.log()).at(-1).seq;
    await createInDialog(page, 'Hafenkante');

    // The engine plans the new records 250 ms after the change and its queue carries them out.
    const calls = await callsUntil(fake, since, (c) => c.some(isRelease));
    // The answers are taken into the state after the fake logged the release: on a busy machine
    // a moment later.
    const local = await page
      .waitForFunction(() => {
        const s = window.__drovantaTest.graph.store.getState();
        const project = s.projects.find((p) => p.name === 'Hafenkante');
        const buckets = s.buckets.filter((b) => b.projectId === project.id).sort((a, b) => a.order - b.order);
        const out = { planId: project.graph?.extra?.planId, buckets: buckets.map((b) => ({ name: b.name, id: b.graph?.id, hint: b.graph?.extra?.orderHint })) };
        return out.buckets.length >= 2 && out.buckets.every((b) => b.id) && out;
      }, null, { timeout: 30000 })
      .then((h) => h.jsonValue());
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

// Another device's lock in the new project's folder, put there while the plan is being made.
const LOCKS = [
  { age: 'a fresh lock', minutes: 0, taken: false },
  { age: 'a lock 3 minutes old', minutes: 3, taken: true },
];

for (const lock of LOCKS) {
  test(`${lock.age} of another device in the new project's folder: ${lock.taken ? 'removed with its entity tag and taken' : 'the buckets wait with the reason'}`, async ({ page, baseURL }) => {
    const fake = await startFake({ seed: SEED });
    try {
      await signIn(page, baseURL, fake);
      const since = (await fake.log()).at(-1).seq;
      // The plan is made after the project folder: while its POST is held, Ben's device takes the lock.
      await fake.control({ faults: [{ method: 'POST', path: '/v1.0/planner/plans', hold: 'plan' }] });
      await createInDialog(page, 'Hafenkante');
      for (const end = Date.now() + 30000; !(await fake.stats()).held; await sleep(50)) assert.ok(Date.now() < end, "the plan's POST is held");
      const at = new Date(Date.now() - lock.minutes * 60000).toISOString();
      await fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: `Projekte/Hafenkante${LOCK}`, by: 'ben@contoso.example', content: { by: 'ben@contoso.example', at }, modifiedAt: at } });
      await fake.control({ release: 'plan' });

      if (!lock.taken) {
        const elsewhere = "Another device is creating this project's buckets right now";
        const waiting = await page.waitForFunction((text) => {
          const ops = window.__drovantaTest.graph.engine.queue.ops().filter((op) => op.kind === 'bucket.create');
          return ops.length && ops.every((op) => op.error === text) && ops.length;
        }, elsewhere, { timeout: 30000 }).then((h) => h.jsonValue());
        assert.ok(waiting >= 2, `every status waits (${waiting})`);
        const calls = plannerCalls(await fake.log(since));
        // Each try finds the lock taken and young (the entries try again after a while).
        assert.deepEqual(calls.filter((e) => e.method !== 'GET' || e.path.includes(LOCK)).map((e) => `${shape(e)} ${e.status}`).slice(0, 3), [
          'POST /v1.0/planner/plans 201',
          `PUT /v1.0/drives/D-projekte-dokumente/items/<folder>:${LOCK}:/content 409`,
          `GET /v1.0/drives/D-projekte-dokumente/items/<folder>:${LOCK} 200`,
        ]);
        assert.ok(!calls.some((e) => e.method === 'POST' && e.path.startsWith('/v1.0/planner/buckets')), 'no bucket is made');
        assert.ok(!calls.some((e) => e.method === 'DELETE'), "the other device's lock stays");
        return;
      }

      const calls = await callsUntil(fake, since, (c) => c.filter(isRelease).length >= 2);
      const writes = calls.filter((e) => e.method !== 'GET' || e.path.includes(LOCK));
      const buckets = writes.filter((e) => e.method === 'POST' && e.path === '/v1.0/planner/buckets').length;
      assert.ok(buckets >= 2, `the statuses are made (${buckets})`);
      assert.deepEqual(writes.map((e) => `${shape(e)} ${e.status}`), [
        'POST /v1.0/planner/plans 201',
        `PUT /v1.0/drives/D-projekte-dokumente/items/<folder>:${LOCK}:/content 409`,
        `GET /v1.0/drives/D-projekte-dokumente/items/<folder>:${LOCK} 200`,
        `DELETE /v1.0/drives/D-projekte-dokumente/items/<folder>:${LOCK} 204`,
        `PUT /v1.0/drives/D-projekte-dokumente/items/<folder>:${LOCK}:/content 201`,
        ...Array(buckets).fill('POST /v1.0/planner/buckets 201'),
        `DELETE /v1.0/drives/D-projekte-dokumente/items/<folder>:${LOCK} 204`,
      ]);
      // Both releases name an entity tag, the first Ben's lock's, the second the program's own.
      const [theirs, mine] = writes.filter(isRelease);
      assert.ok(theirs.ifMatch && mine.ifMatch && theirs.ifMatch !== '*' && mine.ifMatch !== '*' && theirs.ifMatch !== mine.ifMatch, `${theirs.ifMatch} / ${mine.ifMatch}`);
    } finally {
      await fake.control({ release: true }).catch(() => {});
      fake.stop();
    }
  });
}
