import { beforeEach, describe, expect, it } from 'vitest';
import { emptyState, type AppState, type FileNode, type Task } from '../state/core/records';
import { person, project as projectRecord, task as taskRecord } from '../state/domain/shared/testTree';
import { setLanguage } from '../shell/lang';
import { registerSyncMessages } from './messages';
import { runPush } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import { plannerRefAddress, plannerRefKey, referenceType, registerTaskAttachmentHandler } from './taskAttachPush';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();
setLanguage('en');

const MiB = 1024 * 1024;
let seq = 0;
const op = (ref: string, data?: Record<string, unknown>): SyncOp => ({
  id: `a${++seq}`, key: `task.attachments:${ref}`, kind: 'task.attachments', ref, createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0, ...(data ? { data } : {}),
});

const blobs = new Map<string, string>();
async function push(g: FakeGraph, state: AppState, entry: SyncOp, caps: Record<string, unknown>): Promise<PushResult> {
  const result = await runPush(entry, { state, http: g.http, unknown: false, caps, blob: async (key) => blobs.get(key) });
  result.apply?.(state);
  return result;
}

type Att = NonNullable<Task['attachments']>[number] & { ref?: string; todo?: { id: string; kind: string }; error?: { code: string; text?: string; wait?: boolean } };
const atts = (s: AppState) => (s.tasks[0].attachments ?? []) as Att[];

describe('reference keys and types', () => {
  it('a SharePoint address becomes its Planner key and back', () => {
    const url = 'https://contoso.sharepoint.com/sites/P/a.docx';
    expect(plannerRefKey(url)).toBe('https%3A//contoso%2Esharepoint%2Ecom/sites/P/a%2Edocx');
    expect(plannerRefAddress(plannerRefKey(url))).toBe(url);
    expect(plannerRefKey('https://x/a%20b#c@d')).toBe('https%3A//x/a%2520b%23c%40d');
    expect(plannerRefAddress('%E0%A4%A')).toBe('%E0%A4%A');
  });

  it.each([
    ['a.docx', 'Word'], ['b.RTF', 'Word'], ['c.xlsb', 'Excel'], ['d.csv', 'Excel'], ['e.ppsx', 'PowerPoint'], ['f.one', 'OneNote'],
    ['g.mpp', 'Project'], ['h.vsdm', 'Visio'], ['i.pdf', 'Pdf'], ['j.zip', 'Other'], ['noext', 'Other'],
  ])('%s is %s', (name, type) => {
    expect(referenceType(name)).toBe(type);
  });
});

describe('Planner', () => {
  let g: FakeGraph;
  withSyncFake('anna@contoso.example', (x) => (g = x), registerTaskAttachmentHandler);
  let planId = '';
  let taskId = '';
  beforeEach(async () => {
    const plans = ((await g.http.request({ method: 'GET', path: '/groups/team-1/planner/plans' })).body as { value: { id: string; title: string }[] }).value;
    planId = plans.find((p) => p.title === 'Neubau Nord')!.id;
    const tasks = ((await g.http.request({ method: 'GET', path: `/planner/plans/${planId}/tasks` })).body as { value: { id: string; title: string }[] }).value;
    taskId = tasks.find((x) => x.title === 'Lageplan prüfen')!.id;
    g.sent.length = 0;
  });

  function tree(links: number): AppState {
    const s = emptyState();
    s.me = 'u1';
    s.people = [person('u1', 'Anna Berg', 'anna@contoso.example')];
    s.projects = [projectRecord('p1', 'Neubau Nord', { graph: { id: 'gp1', extra: { planId } } })];
    s.tasks = [taskRecord('t1', 'p1', 'b1', 10, { title: 'Lageplan prüfen', graph: { id: taskId, extra: { planId } },
      attachments: Array.from({ length: links }, (_, i) => ({ id: `l${i}`, name: `Plan ${i}.pdf`, url: `https://contoso.sharepoint.example/sites/Projekte/Plan%20${i}.pdf` })) })];
    return s;
  }

  it('the eleventh attachment is refused with the limit; the other ten are referenced by key and type', async () => {
    const s = tree(11);
    const result = await push(g, s, op('t1'), { account: 'work', tasks: 'planner' });
    expect(result).toMatchObject({ status: 'done', log: 'Attachments in Planner: Lageplan prüfen' });
    const patch = g.sent.find((r) => r.method === 'PATCH')!;
    expect(patch.headers).toMatchObject({ prefer: 'return=representation' });
    const refs = (patch.body as { references: Record<string, Record<string, unknown>> }).references;
    expect(Object.keys(refs)).toHaveLength(10);
    expect(refs[plannerRefKey('https://contoso.sharepoint.example/sites/Projekte/Plan%200.pdf')]).toEqual({ '@odata.type': '#microsoft.graph.plannerExternalReference', alias: 'Plan 0.pdf', type: 'Pdf', previewPriority: ' !' });
    const list = atts(s);
    expect(list.filter((a) => a.inM365)).toHaveLength(10);
    expect(list.filter((a) => a.inM365).every((a) => a.id.startsWith('ta-m-'))).toBe(true);
    expect(list.find((a) => !a.inM365)!.error).toMatchObject({ code: 'max', text: 'Planner takes at most 10 attachments per task, remove another one' });
    expect(s.tasks[0].graph!.detailsEtag).toBeTruthy();
    const details = (await g.http.request({ method: 'GET', path: `/planner/tasks/${taskId}/details` })).body as { references: Record<string, unknown> };
    expect(Object.keys(details.references)).toHaveLength(10);
  });

  it('412 twice on the details still writes the references in the third round; a third 412 fails every attachment with its text', async () => {
    const s = tree(1);
    await g.fake.control({ faults: [{ method: 'PATCH', path: `/v1.0/planner/tasks/${taskId}/details`, status: 412, count: 2 }] });
    expect((await push(g, s, op('t1'), { account: 'work', tasks: 'planner' })).status).toBe('done');
    expect(atts(s)[0].inM365).toBe(true);
    const again = tree(1);
    again.tasks[0].attachments![0] = { id: 'l9', name: 'x.pdf', url: 'https://contoso.sharepoint.example/x.pdf' };
    await g.fake.control({ faults: [{ method: 'PATCH', path: `/v1.0/planner/tasks/${taskId}/details`, status: 412, count: 3 }] });
    expect(await push(g, again, op('t1'), { account: 'work', tasks: 'planner' })).toMatchObject({ status: 'done', log: 'Attachments not sent: Lageplan prüfen' });
    expect(atts(again)[0].error).toMatchObject({ code: 'failed', status: 412 });
  });

  it('a removed attachment nulls its reference in the same push', async () => {
    const s = tree(2);
    await push(g, s, op('t1'), { account: 'work', tasks: 'planner' });
    const [first] = atts(s);
    s.tasks[0].attachments = atts(s).slice(1);
    expect((await push(g, s, op('t1', { [`rm:${first.id}`]: { ref: first.ref } }), { account: 'work', tasks: 'planner' })).status).toBe('done');
    const details = (await g.http.request({ method: 'GET', path: `/planner/tasks/${taskId}/details` })).body as { references: Record<string, unknown> };
    expect(Object.keys(details.references).map(plannerRefAddress)).toEqual(['https://contoso.sharepoint.example/sites/Projekte/Plan%201.pdf']);
  });

  it('a file the sync client has not uploaded yet waits 60 s with the waiting text', async () => {
    const s = tree(0);
    s.fileRoots = [{ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'P', storage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: 'Neubau Nord', url: 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents' } }];
    s.files = [{ id: 'f1', rootId: 'root:p1', parentId: null, name: 'neu.pdf', kind: 'file', size: 10 } as FileNode];
    s.tasks[0].attachments = [{ id: 'a1', name: 'neu.pdf', fileId: 'f1' }];
    const result = await push(g, s, op('t1'), { account: 'work', tasks: 'planner' });
    expect(result).toMatchObject({ status: 'retry', afterMs: 60_000 });
    expect(atts(s)[0].error).toMatchObject({ code: 'cloud', text: 'taskAtt.wait.upload', wait: true });
    expect(atts(s)[0].inM365).toBeFalsy();
  });

  it.each([
    ['shared with the project\'s people', null, undefined],
    ['a refused share keeps the reference and tells to share it on the web', 403, 'share'],
  ])('a file outside the project\'s drive is %s', async (_name, refuse, code) => {
    const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
    const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
    const drive = drives.value.find((d) => d.name === 'Dokumente')!.id;
    const plan = (await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/Neubau Nord/Plan.pdf` })).body as { id: string; webUrl: string };
    const s = tree(0);
    s.people.push(person('u2', 'Ben Krause', 'ben@contoso.example'));
    s.projects[0].memberIds = ['u2'];
    s.files = [{ id: 'f1', rootId: 'root:p1', parentId: null, name: 'Plan.pdf', kind: 'file', size: 12, graph: { id: plan.id, extra: { driveId: drive } } } as FileNode];
    s.tasks[0].attachments = [{ id: 'a1', name: 'Plan.pdf', fileId: 'f1' }];
    if (refuse) await g.fake.control({ inviteStatus: refuse });
    g.sent.length = 0;
    expect((await push(g, s, op('t1'), { account: 'work', tasks: 'planner' })).status).toBe('done');
    const invite = g.sent.find((r) => r.path.endsWith('/invite'))!;
    expect(invite.body).toEqual({ recipients: [{ email: 'ben@contoso.example' }], roles: ['read'], requireSignIn: true, sendInvitation: false });
    const [a] = atts(s);
    expect(a).toMatchObject({ inM365: true, ref: plan.webUrl });
    expect(a.error?.code).toBe(code);
    const details = (await g.http.request({ method: 'GET', path: `/planner/tasks/${taskId}/details` })).body as { references: Record<string, { type: string }> };
    expect(details.references[plannerRefKey(plan.webUrl)]).toMatchObject({ type: 'Pdf' });
  });

  it('a task not yet in Planner waits for it', async () => {
    const s = tree(1);
    delete s.tasks[0].graph;
    expect(await push(g, s, op('t1'), { account: 'work', tasks: 'planner' })).toMatchObject({ status: 'defer', reason: 'Task is still being created' });
  });
});

describe('To Do', () => {
  let g: FakeGraph;
  withSyncFake('max@outlook.example', (x) => (g = x), registerTaskAttachmentHandler);
  const caps = { account: 'personal', tasks: 'todo', onedrive: true };

  async function todoTree(): Promise<AppState> {
    const list = (await g.http.request({ method: 'POST', path: '/me/todo/lists', body: { displayName: 'Haus' } })).body as { id: string };
    const task = (await g.http.request({ method: 'POST', path: `/me/todo/lists/${list.id}/tasks`, body: { title: 'Fenster' } })).body as { id: string };
    const file = (await g.http.request({ method: 'PUT', path: '/me/drive/root:/Haus/plan.pdf:/content', bodyText: 'PDF', contentType: 'application/pdf' })).body as { id: string; parentReference: { driveId: string } };
    const s = emptyState();
    s.me = 'u1';
    s.people = [person('u1', 'Max Muster', 'max@outlook.example')];
    s.projects = [projectRecord('p1', 'Haus', { graph: { id: '', extra: { todoListId: list.id } } })];
    s.files = [
      { id: 'big', rootId: 'r', parentId: null, name: 'plan.pdf', kind: 'file', size: 30 * MiB, graph: { id: file.id, extra: { driveId: file.parentReference.driveId } } } as FileNode,
      { id: 'small', rootId: 'r', parentId: null, name: 'notiz.txt', kind: 'file', size: 5, mime: 'text/plain', content: { type: 'text', text: 'hallo' } } as FileNode,
    ];
    s.tasks = [taskRecord('t1', 'p1', 'b1', 10, { title: 'Fenster', graph: { id: task.id, extra: { todoListId: list.id } },
      attachments: [{ id: 'a1', name: 'plan.pdf', fileId: 'big' }, { id: 'a2', name: 'notiz.txt', fileId: 'small' }, { id: 'a3', name: 'Hersteller', url: 'https://fenster.example/' }] })];
    g.sent.length = 0;
    return s;
  }

  it('a 4 MiB file goes through an upload session in chunks; its id comes from the Location header', async () => {
    const s = await todoTree();
    blobs.set('four', Buffer.alloc(4 * MiB, 3).toString('base64'));
    s.files.push({ id: 'four', rootId: 'r', parentId: null, name: 'scan.pdf', kind: 'file', size: 4 * MiB, mime: 'application/pdf', content: { type: 'blob', key: 'four' } } as FileNode);
    s.tasks[0].attachments = [{ id: 'a4', name: 'scan.pdf', fileId: 'four' }];
    expect((await push(g, s, op('t1'), caps)).status).toBe('done');
    const session = g.sent.find((r) => r.path.endsWith('/attachments/createUploadSession'))!;
    expect(session.body).toEqual({ attachmentInfo: { attachmentType: 'file', name: 'scan.pdf', size: 4 * MiB, contentType: 'application/pdf' } });
    const listed = ((await g.http.request({ method: 'GET', path: `/me/todo/lists/${s.projects[0].graph!.extra!.todoListId}/tasks/${s.tasks[0].graph!.id}/attachments` })).body as { value: { id: string; size: number }[] }).value;
    expect(listed.map((a) => a.size)).toEqual([4 * MiB]);
    expect(atts(s)[0]).toMatchObject({ inM365: true, todo: { id: listed[0].id, kind: 'file', size: 4 * MiB } });
  });

  it('a 30 MiB file becomes a linked resource, a small one an attachment, a link a linked resource', async () => {
    const s = await todoTree();
    expect(await push(g, s, op('t1'), caps)).toMatchObject({ status: 'done', log: 'Attachments in To Do: Fenster' });
    const posts = g.sent.filter((r) => r.method === 'POST').map((r) => [r.path.split('/').pop(), r.body]);
    expect(posts).toEqual([
      ['linkedResources', { webUrl: expect.stringContaining('plan.pdf'), displayName: 'plan.pdf', applicationName: 'drov:anta' }],
      ['attachments', { '@odata.type': '#microsoft.graph.taskFileAttachment', name: 'notiz.txt', contentType: 'text/plain', contentBytes: btoa('hallo') }],
      ['linkedResources', { webUrl: 'https://fenster.example/', displayName: 'Hersteller', applicationName: 'drov:anta' }],
    ]);
    const list = atts(s);
    expect(list.map((a) => [a.todo?.kind, a.inM365, a.id.startsWith('ta-m-')])).toEqual([['link', true, true], ['file', true, true], ['link', true, true]]);
    // removing the small one deletes its To Do attachment
    const small = list[1];
    s.tasks[0].attachments = [list[0], list[2]];
    g.sent.length = 0;
    await push(g, s, op('t1', { [`rm:${small.id}`]: { todo: small.todo } }), caps);
    expect(g.sent.map((r) => `${r.method} ${r.path.split('/').slice(-2).join('/')}`)).toEqual([`DELETE attachments/${small.todo!.id}`]);
  });
});
