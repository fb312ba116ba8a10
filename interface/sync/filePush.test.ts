import { beforeEach, describe, expect, it } from 'vitest';
import { emptyState, type AppState, type FileNode, type Project, type StorageLocation } from '../state/core/records';
import { project as projectRecord } from '../state/domain/shared/testTree';
import { setLanguage } from '../shell/lang';
import { UPLOAD_CHUNK } from './chunkUpload';
import { registerDocHandlers } from './docHandlers';
import { numberedName, registerFileHandlers } from './filePush';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { runPush, type PushEnv } from './push';
import { createSyncQueue } from './queue';
import type { PushResult, SyncOp } from './queueTypes';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();
setLanguage('en');

let g: FakeGraph;
withSyncFake('anna@contoso.example', (x) => (g = x), () => {
  const off = [registerFileHandlers(), registerDocHandlers()];
  return () => off.forEach((f) => f());
});

const LIBRARY_URL = 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents';
const storage = (path: string): StorageLocation => ({ kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path, url: LIBRARY_URL });
const CAPS = { account: 'work', onedrive: true, sharepoint: true, onenote: true, teams: true };

let drive: string;
let nord: string;
const byPath = async (path: string) => (await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/${encodeURI(path)}` })).body as { id: string; name: string; size: number; eTag: string; webUrl: string };
const exists = async (path: string) => (await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/${encodeURI(path)}` })).status === 200;
const contentOf = async (path: string) => (await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/${encodeURI(path)}:/content`, responseType: 'text' })).body as string;
const putFile = (path: string, content: string) => g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path, content } });

beforeEach(async () => {
  const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
  const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
  drive = drives.value.find((d) => d.name === 'Dokumente')!.id;
  nord = (await byPath('Neubau Nord')).id;
  g.sent.length = 0;
});

function tree(): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.people = [{ id: 'u1', name: 'Anna Berg', initials: 'AB', email: 'anna@contoso.example', title: '' }];
  s.setup = { teamId: 'team-1', projectsStorage: storage('') } as AppState['setup'];
  s.fileRoots = [{ id: 'root:online', kind: 'company', label: 'Ablage', storage: storage('Neubau Nord'), graph: { id: nord, extra: { driveId: drive } } }];
  return s;
}

let seq = 0;
const op = (kind: string, ref: string, more: Partial<SyncOp> = {}): SyncOp => ({
  id: `f${++seq}`, key: `${kind}:${ref}`, kind, ref, createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0, ...more,
});

async function push(state: AppState, entry: SyncOp, more: Partial<PushEnv> = {}): Promise<PushResult> {
  const result = await runPush(entry, { state, http: g.http, caps: CAPS, unknown: false, ...more });
  result.apply?.(state);
  return result;
}

const withProject = (s: AppState, id: string, name: string, path: string, graph?: Project['graph']) => {
  s.projects.push(projectRecord(id, name, graph ? { graph } : {}) as Project);
  s.fileRoots.push({ id: `root:${id}`, kind: 'project', projectId: id, label: name, storage: storage(path) });
};

describe('project folders', () => {
  it('a project whose storage path lacks two parents gets both, then its folder; a second device finds that folder', async () => {
    const s = tree();
    withProject(s, 'p1', 'Halle', 'Kunden/2026/Halle');
    const result = await push(s, op('project.folder', 'p1'));
    expect(result).toMatchObject({ status: 'done', log: 'Project folder Halle created' });
    const posts = g.sent.filter((r) => r.method === 'POST').map((r) => (r.body as { name: string }).name);
    expect(posts).toEqual(['Kunden', '2026', 'Halle']);
    const folder = await byPath('Kunden/2026/Halle');
    expect(s.projects[0].graph?.extra).toMatchObject({ folderId: folder.id, driveId: drive });
    expect(s.projects[0].graph?.webUrl).toBe(folder.webUrl);
    expect(s.fileRoots.find((r) => r.id === 'root:p1')!.graph).toEqual({ id: folder.id, webUrl: folder.webUrl, extra: { driveId: drive } });

    const other = tree();
    withProject(other, 'p1', 'Halle', 'Kunden/2026/Halle');
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/drives/${drive}/root:/Kunden/2026`, status: 404, body: { error: { code: 'itemNotFound', message: 'gone' } } }] });
    expect((await push(other, op('project.folder', 'p1'))).status).toBe('done');
    expect(other.projects[0].graph?.extra?.folderId).toBe(folder.id);
  });

  it.each([
    ['without OneDrive', { onedrive: false }, (s: AppState) => s, 'OneDrive/SharePoint not available'],
    ['without a projects storage', {}, (s: AppState) => ({ ...s, setup: { teamId: 'team-1' } as AppState['setup'] }), 'Project storage not set up'],
    ['SharePoint without its right', { sharepoint: false }, (s: AppState) => s, "SharePoint isn't available for this account"],
  ])('%s the folder push fails', async (_label, caps, shape, text) => {
    const s = tree();
    withProject(s, 'p1', 'Halle', 'Halle');
    expect(await push(shape(s), op('project.folder', 'p1'), { caps: { ...CAPS, ...caps } })).toMatchObject({ status: 'failed', text });
  });

  it('renaming onto an existing folder name is a conflict; otherwise the folder and its web address follow', async () => {
    const s = tree();
    withProject(s, 'p1', 'Halle', 'Halle');
    await push(s, op('project.folder', 'p1'));
    s.projects[0] = { ...s.projects[0], name: 'Neubau Nord' };
    expect(await push(s, op('project.rename', 'p1', { fields: { name: 'Neubau Nord' }, base: { name: 'Halle' } })))
      .toMatchObject({ status: 'conflict', text: 'Project folder not renamed: “Neubau Nord” already exists in the storage' });
    expect(await exists('Halle')).toBe(true);
    s.projects[0] = { ...s.projects[0], name: 'Halle: Süd' };
    expect((await push(s, op('project.rename', 'p1', { fields: { name: 'Halle: Süd' }, base: { name: 'Halle' } }))).status).toBe('done');
    const renamed = await byPath('Halle Süd');
    expect(renamed.id).toBe(s.projects[0].graph?.extra?.folderId);
    expect(s.projects[0].graph?.webUrl).toBe(renamed.webUrl);
    expect(s.fileRoots.find((r) => r.id === 'root:p1')!.graph?.webUrl).toBe(renamed.webUrl);
  });

  it('a rename refused in the storage stays marked on the project after its projekt.json with the new name is written', async () => {
    const s = tree();
    withProject(s, 'p1', 'Halle', 'Halle');
    await push(s, op('project.folder', 'p1'));
    s.projects[0] = { ...s.projects[0], name: 'Neubau Nord' };
    // The planner queues both for a name change; the document's write comes after the rename.
    const queue = createSyncQueue({ kv: createGraphKv(null) });
    queue.enqueue([
      { key: 'project.rename:p1', kind: 'project.rename', ref: 'p1', fields: { name: 'Neubau Nord' }, base: { name: 'Halle' } },
      { key: 'project.doc:p1', kind: 'project.doc', ref: 'p1', fields: { name: 'Neubau Nord' }, base: { name: 'Halle' } },
    ]);
    const kinds: [string, string][] = [];
    await queue.run({
      context: () => ({ state: s, http: g.http, caps: CAPS }),
      push: async (entry, ctx) => {
        const result = await runPush(entry, { ...ctx, state: s, http: g.http, caps: CAPS });
        kinds.push([entry.kind, result.status]);
        return result;
      },
      apply: (change) => change(s),
    });
    expect(kinds).toEqual([['project.rename', 'conflict'], ['project.doc', 'done']]);
    expect(s.projects[0].graph?.etag).toBeTruthy();
    expect(s.projects[0].graph?.conflict).toMatchObject({ text: 'Project folder not renamed: “Neubau Nord” already exists in the storage', kind: 'project.rename' });
    expect((await byPath('Halle')).id).toBe(s.projects[0].graph?.extra?.folderId);
  });

  it('a project moves into a group folder, a clash there is a conflict, and a group folder is renamed', async () => {
    const s = tree();
    withProject(s, 'p1', 'Halle', 'Halle');
    await push(s, op('project.folder', 'p1'));
    s.projectGroups = [{ id: 'g1', name: 'Neubau Nord', parentId: null, order: 0, storage: storage('Neubau Nord'), graph: { id: nord, extra: { driveId: drive } } }];
    await putFile('Neubau Nord/Halle/x.txt', 'x');
    expect(await push(s, op('project.move', 'p1', { fields: { groupId: 'g1' } })))
      .toMatchObject({ status: 'conflict', text: 'Not moved: “Halle” already exists in “Neubau Nord”' });
    s.projects[0] = { ...s.projects[0], name: 'Halle 2' };
    await push(s, op('project.rename', 'p1', { fields: { name: 'Halle 2' } }));
    expect((await push(s, op('project.move', 'p1', { fields: { groupId: 'g1' } }))).status).toBe('done');
    expect(await exists('Neubau Nord/Halle 2')).toBe(true);
    expect(s.projects[0].graph?.extra?.parentId).toBe(nord);
    s.projectGroups[0] = { ...s.projectGroups[0], name: 'Nord' };
    await push(s, op('group.rename', 'g1', { fields: { name: 'Nord' } }));
    expect(await exists('Nord/Halle 2')).toBe(true);
  });
});

describe('project titles elsewhere', () => {
  it('a rename also gives the Planner plan (with its entity tag) and the To Do list the new title', async () => {
    const sent: { method: string; path: string; body?: unknown; headers?: Record<string, string> }[] = [];
    const http = {
      baseUrl: 'http://stub/v1.0',
      request: async (r: { method: string; path: string; body?: unknown; headers?: Record<string, string> }) => {
        sent.push(r);
        return r.method === 'GET' ? { status: 200, headers: {}, body: { '@odata.etag': 'W/"plan-7"' } } : { status: 200, headers: {}, body: {} };
      },
      uploadChunk: async () => ({ status: 500, headers: {}, body: null }),
    } as unknown as PushEnv['http'];
    const s = tree();
    s.projects = [projectRecord('p1', ' Halle Süd ', { graph: { id: 'doc', extra: { planId: 'plan 1', todoListId: 'list1' } } }) as Project];
    const result = await runPush(op('project.rename', 'p1', { fields: { name: ' Halle Süd ' } }), { state: s, http, caps: CAPS, unknown: false });
    expect(result.status).toBe('done');
    expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual(['GET /planner/plans/plan%201', 'PATCH /planner/plans/plan%201', 'PATCH /me/todo/lists/list1']);
    expect(sent[1]).toMatchObject({ body: { title: 'Halle Süd' }, headers: { 'if-match': 'W/"plan-7"' } });
    expect(sent[2].body).toEqual({ displayName: 'Halle Süd' });
  });
});

describe('files', () => {
  const file = (fields: Partial<FileNode>): FileNode => ({ id: 'f1', rootId: 'root:online', parentId: null, name: 'a.txt', kind: 'file', mime: 'text/plain', ...fields });

  it.each([
    ['a.txt', 2, 'a (2).txt'],
    ['archiv.tar.gz', 3, 'archiv.tar (3).gz'],
    ['README', 2, 'README (2)'],
    ['.hidden', 2, '.hidden (2)'],
    ['a.txt', 1, 'a.txt'],
  ])('%s numbered %i is %s', (name, n, out) => expect(numberedName(name, n)).toBe(out));

  it('a new "a.txt" where one exists is stored as "a (2).txt" and renamed here with the log text', async () => {
    await putFile('Neubau Nord/a.txt', 'old');
    const s = tree();
    s.files = [file({ content: { type: 'text', text: 'neu' } })];
    const result = await push(s, op('file.upload', 'f1'));
    expect(result).toMatchObject({ status: 'done', log: '“a.txt” already existed there – saved as “a (2).txt”' });
    expect(s.files[0].name).toBe('a (2).txt');
    expect(await contentOf('Neubau Nord/a (2).txt')).toBe('neu');
    expect(await contentOf('Neubau Nord/a.txt')).toBe('old');
    expect(s.files[0].graph).toMatchObject({ id: (await byPath('Neubau Nord/a (2).txt')).id, extra: { driveId: drive } });
  });

  it('in doubt, a stored file of the same size is the earlier try: nothing is written again', async () => {
    await putFile('Neubau Nord/a.txt', 'neu');
    const s = tree();
    s.files = [file({ content: { type: 'text', text: 'neu' } })];
    const result = await push(s, op('file.upload', 'f1'), { unknown: true });
    expect(result.status).toBe('done');
    expect(s.files[0].name).toBe('a.txt');
    expect(s.files[0].graph?.id).toBe((await byPath('Neubau Nord/a.txt')).id);
    expect(await exists('Neubau Nord/a (2).txt')).toBe(false);
  });

  it('a file changed in SharePoint since it was read is not overwritten: conflict, the content stays', async () => {
    await putFile('Neubau Nord/a.txt', 'v1');
    const read = await byPath('Neubau Nord/a.txt');
    await putFile('Neubau Nord/a.txt', 'v2 from elsewhere');
    const s = tree();
    s.files = [file({ content: { type: 'text', text: 'mine' }, graph: { id: read.id, etag: read.eTag, extra: { driveId: drive } } })];
    expect(await push(s, op('file.upload', 'f1'))).toMatchObject({ status: 'conflict', text: 'a.txt was changed in OneDrive/SharePoint' });
    expect(await contentOf('Neubau Nord/a.txt')).toBe('v2 from elsewhere');
    s.files[0].graph!.etag = (await byPath('Neubau Nord/a.txt')).eTag;
    expect((await push(s, op('file.upload', 'f1'))).status).toBe('done');
    expect(await contentOf('Neubau Nord/a.txt')).toBe('mine');
  });

  it('a large blob goes slice by slice through an upload session, never as one request', async () => {
    const size = 5 * 1024 * 1024 + 17;
    const bytes = new Uint8Array(size).map((_, i) => (i * 7) % 251);
    const blob = new Blob([bytes]);
    const s = tree();
    s.files = [file({ name: 'plan.bin', mime: 'application/octet-stream', content: { type: 'blob', key: 'k1' } })];
    const chunks: string[] = [];
    const http = { ...g.http, request: g.http.request, uploadChunk: (url: string, b: Uint8Array, h?: Record<string, string>) => (chunks.push(h?.['content-range'] ?? ''), g.http.uploadChunk(url, b, h)) };
    const result = await push(s, op('file.upload', 'f1'), { http, loadBlob: async (key) => (key === 'k1' ? blob : undefined) });
    expect(result.status).toBe('done');
    expect(chunks).toHaveLength(Math.ceil(size / UPLOAD_CHUNK));
    expect(chunks[0]).toBe(`bytes 0-${UPLOAD_CHUNK - 1}/${size}`);
    expect(g.sent.some((r) => r.method === 'PUT')).toBe(false);
    const stored = await byPath('Neubau Nord/plan.bin');
    expect(stored.size).toBe(size);
    const back = (await g.http.request({ method: 'GET', path: `/drives/${drive}/items/${stored.id}/content`, responseType: 'base64' })).body as string;
    expect(Buffer.from(back, 'base64').equals(Buffer.from(bytes))).toBe(true);
    expect(s.files[0].graph?.id).toBe(stored.id);
  });

  it('missing stored content fails with its name', async () => {
    const s = tree();
    s.files = [file({ name: 'b.pdf', content: { type: 'blob', key: 'gone' } })];
    expect(await push(s, op('file.upload', 'f1'), { loadBlob: async () => undefined, blob: async () => null }))
      .toMatchObject({ status: 'failed', text: 'Content of b.pdf not found' });
  });

  it('a folder is made before its files, a move onto a taken name is a conflict, a delete removes the item', async () => {
    const s = tree();
    s.files = [file({ id: 'd1', kind: 'folder', name: 'Fotos', mime: undefined }), file({ id: 'f1', parentId: 'd1', content: { type: 'text', text: 'x' } })];
    expect(await push(s, op('file.upload', 'f1'))).toMatchObject({ status: 'defer', reason: 'Folder is still being created' });
    await push(s, op('file.create', 'd1'));
    expect(s.files[0].graph?.id).toBe((await byPath('Neubau Nord/Fotos')).id);
    await push(s, op('file.upload', 'f1'));
    expect(await contentOf('Neubau Nord/Fotos/a.txt')).toBe('x');
    await putFile('Neubau Nord/b.txt', 'b');
    s.files[1] = { ...s.files[1], name: 'b.txt', parentId: null };
    expect(await push(s, op('file.patch', 'f1'))).toMatchObject({ status: 'conflict', text: 'b.txt already exists in the destination folder' });
    s.files[1] = { ...s.files[1], name: 'c.txt' };
    await push(s, op('file.patch', 'f1'));
    expect(await contentOf('Neubau Nord/c.txt')).toBe('x');
    await push(s, op('file.delete', 'f1', { data: { graphId: s.files[1].graph!.id, driveId: drive } }));
    expect(await exists('Neubau Nord/c.txt')).toBe(false);
    const unconnected = tree();
    unconnected.fileRoots[0].graph = undefined;
    unconnected.files = [file({})];
    expect(await push(unconnected, op('file.create', 'f1'))).toMatchObject({ status: 'defer', reason: 'Storage not connected yet' });
  });
});

describe('OneNote', () => {
  const notes = (): AppState => {
    const s = tree();
    s.notebooks = [{ id: 'n1', name: 'Projekt: Halle #1', scope: 'company' }];
    s.sections = [{ id: 's1', notebookId: 'n1', name: 'Besprechungen', order: 0 }];
    s.pages = [{ id: 'pg1', sectionId: 's1', title: 'Start', blocks: [{ id: 'b1', type: 'p', text: 'Hallo' }], createdAt: '', updatedAt: '', updatedBy: 'u1', order: 0 }];
    return s;
  };

  it('a notebook of the team with its cleaned name, its section and page; a taken name is read back', async () => {
    const s = notes();
    expect(await push(s, op('section.create', 's1'))).toMatchObject({ status: 'defer', reason: 'Notebook is still being created' });
    expect(await push(s, op('notebook.create', 'n1'))).toMatchObject({ status: 'done', log: 'Notebook Projekt Halle 1 created' });
    expect(g.sent.at(-1)!.path).toBe('/groups/team-1/onenote/notebooks');
    expect(s.notebooks[0].graph).toMatchObject({ extra: { owner: 'team-1' }, webUrl: expect.stringContaining('https://') });
    const again = notes();
    await push(again, op('notebook.create', 'n1'));
    expect(again.notebooks[0].graph?.id).toBe(s.notebooks[0].graph?.id);

    expect(await push(s, op('page.create', 'pg1'))).toMatchObject({ status: 'defer', reason: 'Section is still being created' });
    await push(s, op('section.create', 's1'));
    await push(s, op('page.create', 'pg1'));
    const pages = (await g.http.request({ method: 'GET', path: `/groups/team-1/onenote/sections/${s.sections[0].graph!.id}/pages` })).body as { value: { id: string; title: string }[] };
    expect(pages.value).toEqual([expect.objectContaining({ id: s.pages[0].graph!.id, title: 'Start' })]);
  });

  it('in doubt a section or page made since the entry started is taken instead of posting again', async () => {
    const s = notes();
    await push(s, op('notebook.create', 'n1'));
    const started = Date.now();
    await push(s, op('section.create', 's1'));
    await push(s, op('page.create', 'pg1'));
    const doubt = notes();
    doubt.notebooks = s.notebooks;
    g.sent.length = 0;
    await push(doubt, op('section.create', 's1', { createdAt: started }), { unknown: true });
    expect(doubt.sections[0].graph?.id).toBe(s.sections[0].graph?.id);
    await push(doubt, op('page.create', 'pg1', { createdAt: started }), { unknown: true });
    expect(doubt.pages[0].graph?.id).toBe(s.pages[0].graph?.id);
    expect(g.sent.filter((r) => r.method === 'POST')).toHaveLength(0);
    // An older page of the same title is someone else's: a new one is made.
    await push(notes(), op('page.create', 'pg1', { createdAt: started + 10 * 60000 }), { unknown: true, state: { ...doubt, pages: notes().pages } });
    expect(g.sent.filter((r) => r.method === 'POST')).toHaveLength(1);
  });
});
