// Two devices making the buckets of one new project at once: two isolated browser contexts, each
// signed in to the loopback stand-in of Microsoft 365, plan the new statuses with the change
// planner and carry them out with the push runtime, as the engine does. The lock file in the
// project folder keeps the second one waiting; afterwards it adopts the buckets of the same name.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { test } from './harness.mjs';
import { waitForGraph } from './graphTransport.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const runner = (page) => (body, ...args) => page.evaluate(`(async function () { ${body} }).apply(null, ${JSON.stringify(args)})`);
const address = (baseURL, fake, user) => `${baseURL.replace(/\/$/, '')}/?graphMock=${encodeURIComponent(fake.base)}&graphUser=${encodeURIComponent(user)}`;

const DEVICE = `
  const [step, arg] = arguments;
  const g = window.__drovantaTest.graph;
  const http = g.engine.transport;
  const get = async (path) => (await http.request({ method: 'GET', path })).body;
  const caps = { account: 'work', tasks: 'planner', onedrive: true };
  const push = async (state, item) => {
    const entry = { ...item, id: 'op-' + Math.random().toString(36).slice(2), createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0 };
    const result = await g.runPush(entry, { state, http, unknown: false, caps });
    if (result.apply) result.apply(state);
    return { status: result.status, reason: result.reason };
  };
  if (step === 'init') {
    const site = await get('/sites/contoso.sharepoint.example:/sites/Projekte');
    const drives = await get('/sites/' + site.id + '/drives');
    const driveId = drives.value.find((d) => d.name === 'Dokumente').id;
    const folder = await get('/drives/' + driveId + '/root:/Neubau%20Nord');
    const user = await get('/me?$select=id,displayName,mail');
    const id = 'u-' + user.id;
    const list = () => [];
    window.__device = { state: {
      version: 3, me: id, signedIn: true, company: { id: 'co', name: '', domain: '', sharedMailboxId: '', teamName: '' },
      people: [{ id, name: user.displayName, initials: '', email: user.mail || '', title: '' }],
      projects: [{ id: 'p1', number: '', name: 'Halle', icon: 'folder-kanban', createdAt: '2026-01-01T08:00:00.000Z', ownerId: id, memberIds: [id], archived: false,
        variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '2026-01-01T08:00:00.000Z',
        links: { outlook: 'none', sharedMailbox: false, channel: false, notes: 'none' }, graph: { id: '', extra: { driveId, folderId: folder.id, ...(arg ? { planId: arg } : {}) } } }],
      buckets: list(), tasks: list(), fileRoots: list(), files: list(), mailboxes: list(), mailFolders: list(), mails: list(), conversations: {},
      channels: list(), chat: list(), events: list(), work: list(), activities: list(), timerMemory: null, contacts: list(), notebooks: list(),
      sections: list(), pages: list(), templates: list(), sync: list(), graph: { docs: { team: { id: 'team-1' } } } } };
    return id;
  }
  const me = window.__device;
  if (step === 'plan') {
    const result = await push(me.state, { key: 'project.plan:p1', kind: 'project.plan', ref: 'p1' });
    return { ...result, planId: me.state.projects[0].graph.extra.planId };
  }
  if (step === 'statuses') {
    // the user adds the project's three statuses; the planner turns them into "bucket.create" items
    const before = me.state;
    const next = JSON.parse(JSON.stringify(before));
    next.buckets = ['Offen', 'In Arbeit', 'Erledigt'].map((name, order) => ({ id: 'b' + order, projectId: 'p1', name, kind: order === 2 ? 'done' : order ? 'active' : 'open', order }));
    me.items = g.planChanges(before, next).filter((i) => i.kind === 'bucket.create');
    me.state = next;
    return me.items.map((i) => i.key);
  }
  if (step === 'create') {
    const results = [];
    for (const item of me.items) {
      if (me.state.buckets.find((b) => b.id === item.ref).graph) continue;
      results.push(await push(me.state, item));
    }
    return { results, ids: me.state.buckets.map((b) => b.graph && b.graph.id) };
  }
`;

async function device(newContext, baseURL, fake, user, planId) {
  const context = await newContext();
  const page = await context.newPage();
  await page.goto(address(baseURL, fake, user));
  const run = runner(page);
  await waitForGraph(run);
  const step = (name, arg) => run(DEVICE, name, arg);
  await step('init', planId);
  return { context, step };
}

test('two devices make the buckets of one project at once: the second waits for the lock, then adopts instead of making doubles', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    const first = await device(newContext, baseURL, fake, 'anna@contoso.example');
    const plan = await first.step('plan');
    assert.equal(plan.status, 'done');
    const second = await device(newContext, baseURL, fake, 'ben@contoso.example', plan.planId);
    assert.deepEqual(await first.step('statuses'), ['bucket.create:b0', 'bucket.create:b1', 'bucket.create:b2']);
    await second.step('statuses');
    // the first device holds the lock while its read of the plan's buckets is held
    await fake.control({ faults: [{ method: 'GET', path: `/v1.0/planner/plans/${plan.planId}/buckets`, hold: 'first' }] });
    const running = first.step('create');
    running.catch(() => {});
    for (let i = 0; i < 400; i++) {
      const stats = await (await fetch(`${fake.base}/_stats`)).json();
      if (stats.held) break;
      await new Promise((r) => setTimeout(r, 10));
    }
    const waiting = await second.step('create');
    // every one of its three items waits (the page speaks German)
    const elsewhere = 'Ein anderes Gerät legt die Buckets dieses Projekts gerade an';
    assert.deepEqual(waiting.results.map((r) => [r.status, r.reason]), [['defer', elsewhere], ['defer', elsewhere], ['defer', elsewhere]]);
    await fake.control({ release: 'first' });
    const made = await running;
    assert.deepEqual(made.results.map((r) => r.status), ['done']);
    const since = (await fake.log()).length;
    const adopted = await second.step('create');
    assert.deepEqual(adopted.results.map((r) => r.status), ['done']);
    assert.deepEqual(adopted.ids, made.ids);
    const posts = (await fake.log()).slice(since).filter((e) => e.method === 'POST' && e.path.startsWith('/v1.0/planner/buckets'));
    assert.equal(posts.length, 0);
    const lockCalls = (await fake.log()).slice(since).filter((e) => e.method !== 'OPTIONS' && e.path.includes('ablauf-anlegen.json')).map((e) => `${e.method} ${e.status}`);
    assert.deepEqual(lockCalls, ['PUT 201', 'DELETE 204']);
    await first.context.close();
    await second.context.close();
  } finally {
    await fake.control({ release: true }).catch(() => {});
    fake.stop();
  }
});
