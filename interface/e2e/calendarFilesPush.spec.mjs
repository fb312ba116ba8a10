// Calendar, time-calendar and file changes of the running browser build reaching the loopback
// stand-in of Microsoft 365: the page's own change planner plans them and its push runtime, with
// the handlers the engine installed at its start, carries them out.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { test } from './harness.mjs';
import { waitForGraph } from './graphTransport.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const runner = (page) => (body, ...args) => page.evaluate(`(async function () { ${body} }).apply(null, ${JSON.stringify(args)})`);
const address = (baseURL, fake) => `${baseURL.replace(/\/$/, '')}/?graphMock=${encodeURIComponent(fake.base)}&graphUser=anna`;

// In the page: one tree of mine with an online file root, changed, planned and pushed.
const INSTALLATION = `
  const [step, arg] = arguments;
  const g = window.__drovantaTest.graph;
  const http = g.engine.transport;
  const get = async (path) => (await http.request({ method: 'GET', path })).body;
  if (step === 'init') {
    const site = await get('/sites/contoso.sharepoint.example:/sites/Projekte');
    const drives = await get('/sites/' + site.id + '/drives');
    const driveId = drives.value.find((d) => d.name === 'Dokumente').id;
    const folder = await get('/drives/' + driveId + '/root:/Neubau%20Nord');
    const user = await get('/me?$select=id,displayName,mail');
    const id = 'u-' + user.id;
    const list = () => [];
    window.__installation = { driveId, state: {
      version: 3, me: id, signedIn: true, company: { id: 'co', name: '', domain: '', sharedMailboxId: '', teamName: '' },
      people: [{ id, name: user.displayName, initials: '', email: user.mail, title: '' }],
      projects: list(), buckets: list(), tasks: list(),
      fileRoots: [{ id: 'root:online', kind: 'company', label: 'Ablage', graph: { id: folder.id, extra: { driveId } },
        storage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: 'Neubau Nord', url: 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents' } }],
      files: list(), mailboxes: list(), mailFolders: list(), mails: list(), conversations: {},
      channels: list(), chat: list(), events: list(), work: list(), activities: list(), timerMemory: null, contacts: list(), notebooks: list(),
      sections: list(), pages: list(), templates: list(), sync: list(), timeNotices: list(),
      setup: { projectsStorage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: '', url: 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents' } } } };
    return id;
  }
  const me = window.__installation;
  const push = async (state, item, unknown = false) => {
    const entry = { ...item, id: 'op-' + Math.random().toString(36).slice(2), createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0 };
    const result = await g.runPush(entry, { state, http, unknown, caps: { onedrive: true, sharepoint: true, calendar: true } });
    if (result.apply) result.apply(state);
    return { status: result.status, text: result.text, log: result.log, reason: result.reason };
  };
  if (step === 'change') {
    const before = me.state;
    const next = JSON.parse(JSON.stringify(before));
    const { code, only } = typeof arg === 'string' ? { code: arg } : arg;
    new Function('state', code)(next);
    const planned = g.planChanges(before, next, { onlineRoots: ['root:online'], timeSync: { work: false } });
    me.state = next;
    const results = {};
    for (const item of planned) if (!only || only.includes(item.kind)) results[item.key] = await push(next, item);
    return { planned: planned.map((i) => i.key), results };
  }
  if (step === 'seed') {
    new Function('state', arg)(me.state);
    return true;
  }
  if (step === 'push') return push(me.state, arg.item, arg.unknown);
  if (step === 'state') return me.state;
  if (step === 'content') {
    const a = await http.request({ method: 'GET', path: '/drives/' + me.driveId + '/root:/' + encodeURI(arg) + ':/content', responseType: 'text' });
    return a.status === 200 ? a.body : null;
  }
  if (step === 'get') return get(arg);
  if (step === 'delete') return (await http.request({ method: 'DELETE', path: arg })).status;
  if (step === 'patch') return (await http.request({ method: 'PATCH', path: arg.path, body: arg.body })).status;
`;

async function installation(newContext, baseURL, fake) {
  const context = await newContext();
  const page = await context.newPage();
  await page.goto(address(baseURL, fake));
  const run = runner(page);
  await waitForGraph(run);
  const step = (name, arg) => run(INSTALLATION, name, arg);
  await step('init');
  return { context, step };
}

test('a new "a.txt" beside an existing one is stored as "a (2).txt"; changed there since it was read, it is not overwritten', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    await fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord/a.txt', content: 'alt' } });
    const me = await installation(newContext, baseURL, fake);
    const made = await me.step('change', `state.files.push({ id: 'f1', rootId: 'root:online', parentId: null, name: 'a.txt', kind: 'file', mime: 'text/plain', content: { type: 'text', text: 'neu' } });`);
    assert.deepEqual(made.planned, ['file.upload:f1']);
    assert.deepEqual(made.results['file.upload:f1'], { status: 'done', text: undefined, log: '„a.txt“ gab es dort schon – als „a (2).txt“ abgelegt', reason: undefined });
    assert.equal((await me.step('state')).files[0].name, 'a (2).txt');
    assert.equal(await me.step('content', 'Neubau Nord/a (2).txt'), 'neu');
    assert.equal(await me.step('content', 'Neubau Nord/a.txt'), 'alt');

    await fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord/a (2).txt', content: 'von anderswo' } });
    const changed = await me.step('change', `state.files[0].content = { type: 'text', text: 'meins' };`);
    assert.deepEqual(changed.planned, ['file.upload:f1']);
    assert.equal(changed.results['file.upload:f1'].status, 'conflict');
    assert.equal(changed.results['file.upload:f1'].text, 'a (2).txt wurde in OneDrive/SharePoint geändert');
    assert.equal(await me.step('content', 'Neubau Nord/a (2).txt'), 'von anderswo');
    await me.context.close();
  } finally {
    fake.stop();
  }
});

test('a held POST of a new event, the page killed: after the restart the own id is looked up first and the calendar holds the event once', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    const first = await installation(newContext, baseURL, fake);
    await fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/events', hold: 'event' }] });
    const event = `state.events.push({ id: 'e1', ownerId: state.me, title: 'Begehung', start: '2026-03-02T09:00:00.000Z', end: '2026-03-02T10:00:00.000Z', attendeeIds: [] });`;
    void first.step('change', event).catch(() => undefined);
    for (let i = 0; i < 200 && !(await fake.log()).some((e) => e.method === 'POST' && e.path === '/v1.0/me/events'); i++) await new Promise((r) => setTimeout(r, 25));
    await first.context.close();
    await fake.control({ release: 'event' });

    const second = await installation(newContext, baseURL, fake);
    await second.step('seed', event);
    const since = (await fake.log()).at(-1).seq;
    // The restarted queue runs the stored entry in doubt.
    const item = { key: 'event.create:e1', kind: 'event.create', ref: 'e1' };
    const result = await second.step('push', { item, unknown: true });
    assert.equal(result.status, 'done');
    const after = (await fake.log()).filter((e) => e.seq > since && e.method !== 'OPTIONS' && e.path.startsWith('/v1.0/me/events'));
    assert.equal(after[0].method, 'GET');
    assert.match(decodeURIComponent(after[0].path), /ep\/value eq 'e1'/);
    assert.ok(!after.some((e) => e.method === 'POST'), 'no second POST');
    const events = (await second.step('get', '/me/events?$select=id,subject')).value.filter((e) => e.subject === 'Begehung');
    assert.equal(events.length, 1);
    await second.context.close();
  } finally {
    fake.stop();
  }
});

test('the first ended activity makes the time calendar and its event; deleted in Outlook, the next change removes it with a notice', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    const me = await installation(newContext, baseURL, fake);
    const made = await me.step('change', `
      state.work.push({ id: 'w1', userId: state.me, start: '2026-03-02T07:00:00.000Z', end: '2026-03-02T16:00:00.000Z' });
      state.activities.push({ id: 'a1', userId: state.me, workIntervalId: 'w1', projectId: '', start: '2026-03-02T08:00:00.000Z', end: '2026-03-02T09:00:00.000Z', title: 'Planung' });`);
    assert.ok(made.planned.includes('segment.create:a1'));
    assert.equal(made.results['segment.create:a1'].log, 'Kalender „drov:anta Zeiten“ in Outlook angelegt');
    const kind = encodeURIComponent("singleValueExtendedProperties($filter=id eq 'String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaKind')");
    const calendars = (await me.step('get', `/me/calendars?$expand=${kind}`)).value.filter((c) => c.name === 'drov:anta Zeiten');
    assert.equal(calendars.length, 1);
    assert.equal(calendars[0].singleValueExtendedProperties[0].value, 'time-calendar');
    const listed = (await me.step('get', `/me/calendars/${calendars[0].id}/events`)).value;
    assert.deepEqual(listed.map((e) => e.subject), ['Planung']);

    assert.equal(await me.step('delete', `/me/events/${listed[0].id}`), 204);
    const moved = await me.step('change', `state.activities[0].title = 'Planung neu';`);
    assert.ok(moved.planned.includes('segment.patch:a1'));
    assert.equal(moved.results['segment.patch:a1'].status, 'done');
    const state = await me.step('state');
    assert.deepEqual(state.activities, []);
    assert.equal(state.timeNotices.at(-1).text, 'In Outlook gelöscht: Planung neu');
    assert.equal(state.timeNotices.at(-1).activity.id, 'a1');
    await me.context.close();
  } finally {
    fake.stop();
  }
});

test('a new project whose storage path lacks two parents gets both and then its folder; renamed onto a taken name it is refused', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    const me = await installation(newContext, baseURL, fake);
    const project = `
      state.projects.push({ id: 'p1', number: '', name: 'Halle', icon: 'folder-kanban', createdAt: '2026-01-01T08:00:00.000Z', ownerId: state.me, memberIds: [state.me],
        archived: false, variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '2026-01-01T08:00:00.000Z',
        links: { outlook: 'none', sharedMailbox: false, channel: false, notes: 'none' } });
      state.fileRoots.push({ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Halle',
        storage: { ...state.setup.projectsStorage, path: 'Kunden/2026/Halle' } });`;
    const made = await me.step('change', { code: project, only: ['project.folder'] });
    assert.ok(made.planned.includes('project.folder:p1'));
    assert.deepEqual(made.results['project.folder:p1'], { status: 'done', text: undefined, log: 'Projektordner Halle angelegt', reason: undefined });
    const posted = (await fake.log()).filter((e) => e.method === 'POST' && e.path.endsWith('/children'));
    assert.equal(posted.length, 3);
    const state = await me.step('state');
    const folder = await me.step('get', `/drives/${state.fileRoots[0].graph.extra.driveId}/root:/Kunden/2026/Halle`);
    assert.equal(state.projects[0].graph.extra.folderId, folder.id);

    await fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Kunden/2026/Lager/liste.txt', content: 'x' } });
    const renamed = await me.step('change', { code: `state.projects[0].name = 'Lager';`, only: ['project.rename'] });
    assert.deepEqual(renamed.results['project.rename:p1'], { status: 'conflict', text: 'Projektordner nicht umbenannt: „Lager“ gibt es in der Ablage schon', log: undefined, reason: undefined });
    assert.equal((await me.step('get', `/drives/${state.fileRoots[0].graph.extra.driveId}/items/${folder.id}`)).name, 'Halle');
    await me.context.close();
  } finally {
    fake.stop();
  }
});

test('an event changed in Outlook and here at once: 412, Outlook keeps its start, the local title is sent; an answer in doubt is not sent twice', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    const me = await installation(newContext, baseURL, fake);
    const made = await me.step('change', { code: `state.events.push({ id: 'e1', ownerId: state.me, title: 'Begehung', start: '2026-03-02T09:00:00.000Z', end: '2026-03-02T10:00:00.000Z', attendeeIds: [], response: 'none' });`, only: ['event.create'] });
    assert.equal(made.results['event.create:e1'].status, 'done');
    const gid = (await me.step('state')).events[0].graph.id;
    assert.equal(await me.step('patch', { path: `/me/events/${gid}`, body: { start: { dateTime: '2026-03-02T08:00:00', timeZone: 'UTC' } } }), 200);
    const since = (await fake.log()).at(-1).seq;
    const both = await me.step('change', { code: `state.events[0].title = 'Abnahme'; state.events[0].start = '2026-03-02T09:30:00.000Z';`, only: ['event.patch'] });
    assert.equal(both.results['event.patch:e1'].status, 'done');
    const patches = (await fake.log()).filter((e) => e.seq > since && e.method === 'PATCH').map((e) => e.status);
    assert.deepEqual(patches, [412, 200]);
    const remote = await me.step('get', `/me/events/${gid}?$select=subject,start`);
    assert.equal(remote.subject, 'Abnahme');
    assert.equal(Date.parse(remote.start.dateTime.slice(0, 19) + 'Z'), Date.parse('2026-03-02T08:00:00.000Z'));
    const event = (await me.step('state')).events[0];
    assert.equal(event.start, '2026-03-02T08:00:00.000Z');
    assert.equal(event.graph.conflict.text, 'Gleichzeitig in Outlook geändert (Beginn) – Outlook-Fassung übernommen');

    const answered = await me.step('change', { code: `state.events[0].response = 'accepted';`, only: ['event.respond'] });
    assert.equal(answered.results['event.respond:e1'].status, 'done');
    const before = (await fake.log()).at(-1).seq;
    const again = await me.step('push', { item: { key: 'event.respond:e1', kind: 'event.respond', ref: 'e1', fields: { response: 'accepted' } }, unknown: true });
    assert.equal(again.status, 'done');
    const sent = (await fake.log()).filter((e) => e.seq > before && e.method !== 'OPTIONS' && e.path.startsWith('/v1.0/me/events'));
    assert.deepEqual(sent.map((e) => e.method), ['GET']);
    await me.context.close();
  } finally {
    fake.stop();
  }
});
