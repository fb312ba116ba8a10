// Shared project documents written by two people at once: two isolated browser contexts, each
// signed in to the loopback stand-in of Microsoft 365 as another user, plan their change of one
// project with the change planner and carry it out with the push runtime, as the engine does.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { test } from './harness.mjs';
import { waitForGraph } from './graphTransport.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const runner = (page) => (body, ...args) => page.evaluate(`(async function () { ${body} }).apply(null, ${JSON.stringify(args)})`);
const address = (baseURL, fake, user) => `${baseURL.replace(/\/$/, '')}/?graphMock=${encodeURIComponent(fake.base)}&graphUser=${encodeURIComponent(user)}`;

// In the page: one installation's own tree of one synchronised project, changed and planned.
const INSTALLATION = `
  const [step, arg] = arguments;
  const g = window.__drovantaTest.graph;
  const http = g.engine.transport;
  const get = async (path) => (await http.request({ method: 'GET', path })).body;
  const me = window.__installation;
  if (step === 'init') {
    const site = await get('/sites/contoso.sharepoint.example:/sites/Projekte');
    const drives = await get('/sites/' + site.id + '/drives');
    const driveId = drives.value.find((d) => d.name === 'Dokumente').id;
    const folder = await get('/drives/' + driveId + '/root:/Neubau%20Nord');
    const user = await get('/me?$select=id,displayName');
    const id = 'u-' + user.id;
    const list = () => [];
    window.__installation = { driveId, folderId: folder.id, state: {
      version: 3, me: id, signedIn: true, company: { id: 'co', name: '', domain: '', sharedMailboxId: '', teamName: '' },
      people: [{ id, name: user.displayName, initials: '', email: '', title: '' }],
      projects: [{ id: 'p1', number: '', name: 'Halle', icon: 'folder-kanban', createdAt: '2026-01-01T08:00:00.000Z', ownerId: id, memberIds: [id], archived: false,
        variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '2026-01-01T08:00:00.000Z',
        links: { outlook: 'none', sharedMailbox: false, channel: false, notes: 'none' }, graph: { id: '', extra: { driveId, folderId: folder.id } } }],
      buckets: list(), tasks: list(), fileRoots: list(), files: list(), mailboxes: list(), mailFolders: list(), mails: list(), conversations: {},
      channels: list(), chat: list(), events: list(), work: list(), activities: list(), timerMemory: null, contacts: list(), notebooks: list(),
      sections: list(), pages: list(), templates: list(), sync: list() } };
    return id;
  }
  const push = async (state, item) => {
    const entry = { ...item, id: 'op-' + Math.random().toString(36).slice(2), createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0 };
    const result = await g.runPush(entry, { state, http, unknown: false, caps: { onedrive: true } });
    if (result.apply) result.apply(state);
    return { status: result.status, text: result.text };
  };
  if (step === 'create') return push(me.state, { key: 'project.doc:p1', kind: 'project.doc', ref: 'p1' });
  if (step === 'graph') return me.state.projects[0].graph;
  if (step === 'adopt') { me.state.projects[0].graph = arg; return true; }
  if (step === 'change') {
    const before = me.state;
    const next = JSON.parse(JSON.stringify(before));
    Object.assign(next.projects[0], arg);
    const planned = g.planChanges(before, next).filter((i) => i.kind === 'project.doc');
    me.state = next;
    const results = [];
    for (const item of planned) results.push(await push(next, item));
    return { planned: planned.map((i) => i.key), results, merged: next.projects[0].graph.extra.merged === '1' };
  }
  if (step === 'read') {
    const a = await http.request({ method: 'GET', path: '/drives/' + me.driveId + '/items/' + me.folderId + ':/.drovanta/' + arg + ':/content', responseType: 'text' });
    return a.status === 200 ? JSON.parse(a.body) : null;
  }
`;

async function twoInstallations(newContext, baseURL, fake) {
  const out = [];
  for (const user of ['anna@contoso.example', 'ben@contoso.example']) {
    const context = await newContext();
    const page = await context.newPage();
    await page.goto(address(baseURL, fake, user));
    const run = runner(page);
    await waitForGraph(run);
    const step = (name, arg) => run(INSTALLATION, name, arg);
    out.push({ context, step, id: await step('init') });
  }
  const [anna, ben] = out;
  assert.equal((await anna.step('create')).status, 'done');
  await ben.step('adopt', await anna.step('graph'));
  return [anna, ben];
}

test('two people change different keys of one projekt.json at once: the file holds both, one write met 412 and merged', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    const [anna, ben] = await twoInstallations(newContext, baseURL, fake);
    const since = (await fake.log()).length;
    const [a, b] = await Promise.all([anna.step('change', { name: 'Halle Nord' }), ben.step('change', { icon: 'star' })]);
    assert.deepEqual([a.planned, b.planned], [['project.doc:p1'], ['project.doc:p1']]);
    assert.deepEqual([a.results[0].status, b.results[0].status], ['done', 'done']);
    const doc = await anna.step('read', 'projekt.json');
    assert.equal(doc.name, 'Halle Nord');
    assert.equal(doc.icon, 'star');
    const refused = (await fake.log()).slice(since).filter((e) => e.method === 'PUT' && e.status === 412);
    assert.equal(refused.length, 1);
    assert.equal([a.merged, b.merged].filter(Boolean).length, 1);
    await anna.context.close();
    await ben.context.close();
  } finally {
    fake.stop();
  }
});

test('two people change the same key at once: one value wins, projekt-team.json holds the stamp and the other value as conflict', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    const [anna, ben] = await twoInstallations(newContext, baseURL, fake);
    await Promise.all([anna.step('change', { name: 'Halle A' }), ben.step('change', { name: 'Halle B' })]);
    const doc = await anna.step('read', 'projekt.json');
    const [winner, loser, lost] = doc.name === 'Halle A' ? [anna, ben, 'Halle B'] : [ben, anna, 'Halle A'];
    const team = await anna.step('read', 'projekt-team.json');
    assert.equal(team.stamps.name.value, doc.name);
    assert.equal(team.conflicts.name[loser.id].value, lost);
    assert.ok(winner.id !== loser.id);
    await anna.context.close();
    await ben.context.close();
  } finally {
    fake.stop();
  }
});
