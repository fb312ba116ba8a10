// The push handlers of the storage and of OneNote: a project's folder in the company's projects
// storage (with the folders above it made when missing), its renames and moves, the folders and
// files of the roots that are pushed through Graph, and the notebooks, sections and pages.
import type { AppState, FileNode, FileRoot, Notebook, Page, Project, ProjectGroup, Section, StorageLocation } from '../state/core/records';
import { objectName, projectTitle } from '../state/domain/naming/naming';
import { blobSource, sourceBase64, uploadInChunks } from './chunkUpload';
import type { GraphAnswer } from './http';
import { t } from './outside';
import { encodePath, resolveStorage } from './pull';
import { registerPushHandler, type PushContext, type PushHandler } from './push';
import type { SyncOp } from './queueTypes';
import { GraphError, pageHtml } from './util';

type Obj = Record<string, unknown>;

const FAIL = { '@microsoft.graph.conflictBehavior': 'fail' } as const;

interface DriveItem {
  id: string;
  eTag?: string;
  webUrl?: string;
  size?: number;
  name?: string;
}

const str = (v: unknown): string | undefined => (typeof v === 'string' && v ? v : undefined);
const itemPath = (drive: string, item: string) => `/drives/${encodeURIComponent(drive)}/items/${encodeURIComponent(item)}`;

/** A folder below a parent; when the name is taken (made meanwhile, by another device too) the existing one. */
async function makeFolder(ctx: PushContext, drive: string, parent: string, name: string, select = 'id'): Promise<DriveItem> {
  const made = await ctx.call({ method: 'POST', path: `${itemPath(drive, parent)}/children`, body: { name, folder: {}, ...FAIL } }, [409]);
  if (made.status !== 409) return made.body as DriveItem;
  const found = await ctx.call({ method: 'GET', path: `${itemPath(drive, parent)}:/${encodePath(name)}?$select=${select}` });
  return found.body as DriveItem;
}

const notFound = (e: unknown) => e instanceof GraphError && e.status === 404;

// ---------------------------------------------------------------- project folders

const ownRoots = (state: AppState, projectId: string): FileRoot[] =>
  state.fileRoots.filter((r) => r.kind === 'project' && r.projectId === projectId && !r.linked);

const projectFolder: PushHandler = async (entry, ctx) => {
  const project = ctx.record<Project>('projects', entry.ref);
  if (str(project.graph?.extra?.folderId)) return { status: 'done' };
  if (!ctx.caps?.onedrive) return { status: 'failed', text: t('sync.onedriveSharepointNotAvailable') };
  const root = ownRoots(ctx.state, project.id)[0];
  const storage = root?.storage;
  if (!storage || !ctx.state.setup?.projectsStorage) return { status: 'failed', text: t('sync.projectStorageNotSetUp') };
  if (storage.kind === 'sharepoint' && !ctx.caps.sharepoint) return { status: 'failed', text: t('sync.sharepointIsnTAvailableFor') };
  const segments = storage.path.split('/').filter(Boolean);
  const name = segments.pop() ?? objectName('folder', projectTitle(project));
  const parentOf = (path: string[]): StorageLocation => ({ ...storage, path: path.join('/'), itemId: undefined, crumbs: undefined });
  let parent: { driveId: string; itemId: string };
  try {
    parent = await resolveStorage(ctx.http, parentOf(segments));
  } catch (e) {
    if (!notFound(e)) throw e;
    // The folders above the project folder are missing: made from the storage's top down.
    const top = await resolveStorage(ctx.http, { ...parentOf([]), path: '' });
    let at = top.itemId;
    for (const segment of segments) at = (await makeFolder(ctx, top.driveId, at, segment)).id;
    parent = { driveId: top.driveId, itemId: at };
  }
  const folder = await makeFolder(ctx, parent.driveId, parent.itemId, name, 'id,webUrl');
  const driveId = parent.driveId;
  return {
    status: 'done',
    log: t('sync.projectFolderCreated', { name }),
    apply: (draft) => {
      const p = draft.projects.find((x) => x.id === project.id);
      if (p) {
        p.graph = { ...(p.graph ?? { id: '' }) };
        if (folder.webUrl) p.graph.webUrl = folder.webUrl;
        p.graph.extra = { ...(p.graph.extra ?? {}), folderId: folder.id, driveId };
      }
      const r = draft.fileRoots.find((x) => x.id === root.id);
      if (r) r.graph = { id: folder.id, ...(folder.webUrl ? { webUrl: folder.webUrl } : {}), extra: { driveId } };
    },
  };
};

const folderOf = (project: Project) => {
  const drive = str(project.graph?.extra?.driveId);
  const folder = str(project.graph?.extra?.folderId);
  return drive && folder ? { drive, folder } : null;
};

const projectRename: PushHandler = async (entry, ctx) => {
  const project = ctx.record<Project>('projects', entry.ref);
  const at = folderOf(project);
  const title = projectTitle(project);
  let webUrl: string | undefined;
  let renamed = false;
  if (at && entry.fields && 'name' in entry.fields) {
    const name = objectName('folder', project.name) || objectName('folder', title);
    const answer = await ctx.call({ method: 'PATCH', path: itemPath(at.drive, at.folder), body: { name, ...FAIL } }, [409]);
    if (answer.status === 409) return { status: 'conflict', text: t('bez.folderExists', { name }) };
    webUrl = (answer.body as DriveItem | null)?.webUrl;
    renamed = true;
  }
  const planId = str(project.graph?.extra?.planId);
  if (planId) {
    const plan = await ctx.call({ method: 'GET', path: `/planner/plans/${encodeURIComponent(planId)}` });
    const etag = str((plan.body as Obj | null)?.['@odata.etag']);
    await ctx.call({ method: 'PATCH', path: `/planner/plans/${encodeURIComponent(planId)}`, body: { title }, headers: etag ? { 'if-match': etag } : undefined });
  }
  const listId = str(project.graph?.extra?.todoListId);
  if (listId) await ctx.call({ method: 'PATCH', path: `/me/todo/lists/${encodeURIComponent(listId)}`, body: { displayName: title } });
  return {
    status: 'done',
    apply: (draft) => {
      if (!renamed || !webUrl) return;
      const p = draft.projects.find((x) => x.id === project.id);
      if (p?.graph) p.graph.webUrl = webUrl;
      for (const r of ownRoots(draft, project.id)) if (r.graph) r.graph.webUrl = webUrl;
    },
  };
};

const groupRename: PushHandler = async (entry, ctx) => {
  const group = ctx.record<ProjectGroup>('projectGroups', entry.ref);
  const drive = str(group.graph?.extra?.driveId);
  if (!group.graph?.id || !drive) return { status: 'done' };
  const name = objectName('folder', group.name);
  const answer = await ctx.call({ method: 'PATCH', path: itemPath(drive, group.graph.id), body: { name, ...FAIL } }, [409]);
  if (answer.status === 409) return { status: 'conflict', text: t('bez.folderExists', { name }) };
  return { status: 'done' };
};

const projectMove: PushHandler = async (entry, ctx) => {
  const project = ctx.record<Project>('projects', entry.ref);
  const group = (ctx.state.projectGroups ?? []).find((x) => x.id === (entry.fields?.groupId ?? project.groupId));
  const at = folderOf(project);
  if (!group?.graph?.id || !at) return { status: 'done' };
  const answer = await ctx.call({ method: 'PATCH', path: itemPath(at.drive, at.folder), body: { parentReference: { id: group.graph.id }, ...FAIL } }, [409]);
  if (answer.status === 409) {
    return { status: 'conflict', text: t('groups.folderExists', { group: group.name, name: objectName('folder', project.name) || projectTitle(project) }) };
  }
  const webUrl = (answer.body as DriveItem | null)?.webUrl;
  const parentId = group.graph.id;
  return {
    status: 'done',
    apply: ctx.onRecord<Project>('projects', project.id, (p) => {
      if (!p.graph) return;
      if (webUrl) p.graph.webUrl = webUrl;
      p.graph.extra = { ...(p.graph.extra ?? {}), parentId };
    }),
  };
};

// ---------------------------------------------------------------- files

/** Where a file record goes: its root's drive and its parent folder's item. */
function fileLocation(ctx: PushContext, file: FileNode): { drive: string; parent: string } {
  const root = ctx.state.fileRoots.find((r) => r.id === file.rootId);
  const drive = str(root?.graph?.extra?.driveId);
  if (!root?.graph?.id || !drive) return ctx.defer(t('sync.storageNotConnectedYet'));
  if (!file.parentId) return { drive, parent: root.graph.id };
  const parent = ctx.state.files.find((f) => f.id === file.parentId);
  if (!parent) return { drive, parent: root.graph.id };
  if (!parent.graph?.id) return ctx.defer(t('sync.folderIsStillBeingCreated2'));
  return { drive, parent: parent.graph.id };
}

const fileRef = (item: DriveItem, drive: string) => ({
  id: item.id, ...(item.eTag ? { etag: item.eTag } : {}), ...(item.webUrl ? { webUrl: item.webUrl } : {}), extra: { driveId: drive },
});

const fileCreate: PushHandler = async (entry, ctx) => {
  const file = ctx.record<FileNode>('files', entry.ref);
  if (file.graph?.id) return { status: 'done' };
  const at = fileLocation(ctx, file);
  const made = await makeFolder(ctx, at.drive, at.parent, file.name, 'id,eTag,webUrl');
  return { status: 'done', apply: ctx.onRecord<FileNode>('files', file.id, (f) => void (f.graph = fileRef(made, at.drive))) };
};

/** Up to this size a file goes in one request; above it slice by slice through an upload session. */
export const SIMPLE_UPLOAD_LIMIT = 4 * 1024 * 1024;

/** What a file holds for its upload: text, a stored blob, or its base64 when only that is at hand. */
type Content = { kind: 'text'; text: string; type: string; size: number } | { kind: 'blob'; blob: Blob; type: string; size: number } | { kind: 'base64'; data: string; type: string; size: number };

async function contentOf(ctx: PushContext, file: FileNode): Promise<Content | null> {
  const content = file.content;
  if (content?.type === 'text') return { kind: 'text', text: content.text, type: file.mime || 'text/plain', size: new TextEncoder().encode(content.text).length };
  if (content?.type !== 'blob') return null;
  const type = file.mime || 'application/octet-stream';
  const blob = await ctx.loadBlob?.(content.key);
  if (blob) return { kind: 'blob', blob, type, size: blob.size };
  const data = await ctx.blob?.(content.key);
  if (typeof data !== 'string') return ctx.stop({ status: 'failed', text: t('sync.contentOfNotFound', { name: file.name }) });
  const pad = data.endsWith('==') ? 2 : data.endsWith('=') ? 1 : 0;
  return { kind: 'base64', data, type, size: Math.floor((data.length * 3) / 4) - pad };
}

/**
 * Writes the content to `target` (an item address without "/content"); small content in one PUT,
 * a large blob through an upload session, read a slice at a time so that the whole file is never
 * held as one text. `accepted` are the statuses the caller decides about.
 */
async function sendContent(ctx: PushContext, target: string, query: string, content: Content, name: string, headers: Record<string, string>, accepted: readonly number[]): Promise<GraphAnswer> {
  if (content.kind === 'blob' && content.size > SIMPLE_UPLOAD_LIMIT) {
    const behaviour = query.includes('conflictBehavior=fail') ? { item: { ...FAIL } } : { item: { '@microsoft.graph.conflictBehavior': 'replace' } };
    const session = await ctx.call({ method: 'POST', path: `${target}/createUploadSession`, body: behaviour, headers }, accepted);
    if (accepted.includes(session.status)) return session;
    const url = str((session.body as Obj | null)?.uploadUrl);
    if (!url) return ctx.stop({ status: 'retry', error: 'createUploadSession: no uploadUrl' });
    return uploadInChunks(ctx, url, blobSource(content.blob), name, 'dateien');
  }
  const body = content.kind === 'text' ? { bodyText: content.text } : { bodyBase64: content.kind === 'base64' ? content.data : await sourceBase64(blobSource(content.blob)) };
  return ctx.call({ method: 'PUT', path: `${target}/content${query}`, ...body, contentType: content.type, headers }, accepted);
}

/** "a.txt" → "a (2).txt"; a name without extension gets the number at its end. */
export function numberedName(name: string, n: number): string {
  if (n <= 1) return name;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
}

export const UPLOAD_NAMES = 20;

const fileUpload: PushHandler = async (entry, ctx) => {
  const file = ctx.record<FileNode>('files', entry.ref);
  if (file.kind !== 'file' || file.trashedAt) return { status: 'done' };
  const content = await contentOf(ctx, file);
  if (!content) return { status: 'done' };
  const at = fileLocation(ctx, file);
  if (file.graph?.id) {
    const target = itemPath(at.drive, file.graph.id);
    const answer = await sendContent(ctx, target, '', content, file.name, file.graph.etag ? { 'if-match': file.graph.etag } : {}, [412]);
    if (answer.status === 412) return { status: 'conflict', text: t('sync.wasChangedInOnedriveSharepoint', { name: file.name }) };
    const item = answer.body as DriveItem;
    return {
      status: 'done',
      apply: ctx.onRecord<FileNode>('files', file.id, (f) => {
        f.graph = fileRef(item, at.drive);
      }),
    };
  }
  let stored: DriveItem | null = null;
  let storedName = file.name;
  for (let n = 1; n <= UPLOAD_NAMES && !stored; n++) {
    const name = numberedName(file.name, n);
    const target = `${itemPath(at.drive, at.parent)}:/${encodePath(name)}:`;
    const answer = await sendContent(ctx, target, '?@microsoft.graph.conflictBehavior=fail', content, file.name, {}, [409]);
    if (answer.status !== 409) {
      stored = answer.body as DriveItem;
      storedName = name;
      break;
    }
    if (n === 1 && ctx.unknown) {
      // An earlier try may have stored it already: the same size counts as that try's file.
      const existing = await ctx.call({ method: 'GET', path: `${target}?$select=id,eTag,webUrl,size` }, [404]);
      const item = existing.status === 404 ? null : (existing.body as DriveItem);
      if (item && item.size === content.size) {
        stored = item;
        storedName = name;
      }
    }
  }
  if (!stored) return { status: 'failed', text: t('sync.alreadyExistsInTheDestination', { name: file.name }) };
  const item = stored;
  const other = storedName !== file.name ? storedName : undefined;
  return {
    status: 'done',
    ...(other ? { log: t('sync.uploadedUnderOtherName', { name: file.name, other }) } : {}),
    apply: ctx.onRecord<FileNode>('files', file.id, (f) => {
      f.graph = fileRef(item, at.drive);
      if (other) f.name = other;
    }),
  };
};

const filePatch: PushHandler = async (entry, ctx) => {
  const file = ctx.record<FileNode>('files', entry.ref);
  if (!file.graph?.id) return { status: 'done' };
  const at = fileLocation(ctx, file);
  const answer = await ctx.call({ method: 'PATCH', path: itemPath(at.drive, file.graph.id), body: { name: file.name, parentReference: { id: at.parent } } }, [409]);
  if (answer.status === 409) return { status: 'conflict', text: t('sync.alreadyExistsInTheDestination', { name: file.name }) };
  const etag = (answer.body as DriveItem | null)?.eTag;
  return {
    status: 'done',
    apply: ctx.onRecord<FileNode>('files', file.id, (f) => {
      if (f.graph && etag) f.graph.etag = etag;
    }),
  };
};

const fileDelete: PushHandler = async (entry, ctx) => {
  const drive = str(entry.data?.driveId);
  const graphId = str(entry.data?.graphId);
  if (drive && graphId) await ctx.remove(itemPath(drive, graphId));
  return { status: 'done' };
};

// ---------------------------------------------------------------- OneNote

interface NoteItem {
  id: string;
  displayName?: string;
  title?: string;
  createdDateTime?: string;
  links?: { oneNoteWebUrl?: { href?: string }; oneNoteClientUrl?: { href?: string } };
}

const noteBase = (owner: string) => (owner === 'me' ? '/me/onenote' : `/groups/${encodeURIComponent(owner)}/onenote`);

const noteRef = (item: NoteItem, owner: string) => ({
  id: item.id,
  ...(item.links?.oneNoteWebUrl?.href ? { webUrl: item.links.oneNoteWebUrl.href } : {}),
  ...(item.links?.oneNoteClientUrl?.href ? { clientUrl: item.links.oneNoteClientUrl.href } : {}),
  extra: { owner },
});

const quoted = (text: string) => text.replaceAll("'", "''");

const notebookCreate: PushHandler = async (entry, ctx) => {
  const notebook = ctx.record<Notebook>('notebooks', entry.ref);
  if (notebook.graph?.id || notebook.scope === 'personal' || !ctx.caps?.onenote) return { status: 'done' };
  const team = ctx.caps?.teams ? ctx.teamId : undefined;
  const owner = team ?? 'me';
  const base = noteBase(owner);
  const name = objectName('notebook', notebook.name);
  const made = await ctx.call({ method: 'POST', path: `${base}/notebooks`, body: { displayName: name } }, [409]);
  let item = made.body as NoteItem | null;
  if (made.status === 409) {
    const filter = encodeURIComponent(`displayName eq '${quoted(name)}'`);
    const found = await ctx.call({ method: 'GET', path: `${base}/notebooks?$filter=${filter}` });
    item = (found.body as { value?: NoteItem[] } | null)?.value?.[0] ?? null;
    if (!item) return { status: 'conflict', text: t('sync.notebookExistsButCanT') };
  }
  const done = item!;
  return {
    status: 'done',
    log: t('sync.notebookCreated', { name }),
    apply: ctx.onRecord<Notebook>('notebooks', notebook.id, (n) => void (n.graph = noteRef(done, owner))),
  };
};

const TWO_MINUTES = 2 * 60000;

/**
 * In doubt, the item an earlier try made: the same name, made since the entry started (two
 * minutes earlier for clocks that differ); a second POST would make a second section or page.
 */
async function madeEarlier(ctx: PushContext, entry: SyncOp, list: string, name: string, field: 'displayName' | 'title'): Promise<NoteItem | null> {
  if (!ctx.unknown) return null;
  const answer = await ctx.call({ method: 'GET', path: `${list}?$select=id,${field},createdDateTime,links` });
  const from = (entry.createdAt || (ctx.now?.() ?? Date.now())) - TWO_MINUTES;
  return ((answer.body as { value?: NoteItem[] } | null)?.value ?? []).find((x) => x[field] === name && Date.parse(x.createdDateTime ?? '') >= from) ?? null;
}

const sectionCreate: PushHandler = async (entry, ctx) => {
  const section = ctx.record<Section>('sections', entry.ref);
  if (section.graph?.id) return { status: 'done' };
  const notebook = ctx.state.notebooks.find((n) => n.id === section.notebookId);
  if (!notebook?.graph?.id) return ctx.defer(t('sync.notebookIsStillBeingCreated'));
  const owner = str(notebook.graph.extra?.owner) ?? 'me';
  const list = `${noteBase(owner)}/notebooks/${encodeURIComponent(notebook.graph.id)}/sections`;
  const name = objectName('section', section.name);
  const item = (await madeEarlier(ctx, entry, list, name, 'displayName'))
    ?? ((await ctx.call({ method: 'POST', path: list, body: { displayName: name } })).body as NoteItem);
  return { status: 'done', apply: ctx.onRecord<Section>('sections', section.id, (s) => void (s.graph = noteRef(item, owner))) };
};

const pageCreate: PushHandler = async (entry, ctx) => {
  const page = ctx.record<Page>('pages', entry.ref);
  if (page.graph?.id) return { status: 'done' };
  const section = ctx.state.sections.find((s) => s.id === page.sectionId);
  if (!section?.graph?.id) return ctx.defer(t('sync.sectionIsStillBeingCreated'));
  const notebook = ctx.state.notebooks.find((n) => n.id === section.notebookId);
  const owner = str(section.graph.extra?.owner) ?? str(notebook?.graph?.extra?.owner) ?? 'me';
  const list = `${noteBase(owner)}/sections/${encodeURIComponent(section.graph.id)}/pages`;
  const item = (await madeEarlier(ctx, entry, list, page.title, 'title'))
    ?? ((await ctx.call({ method: 'POST', path: list, bodyText: pageHtml(page.title, page.blocks), contentType: 'text/html' })).body as NoteItem);
  return { status: 'done', apply: ctx.onRecord<Page>('pages', page.id, (p) => void (p.graph = noteRef(item, owner))) };
};

/** Installs the storage's and OneNote's push handlers; answers their removal. */
export function registerFileHandlers(): () => void {
  const off = [
    registerPushHandler('project.folder', projectFolder),
    registerPushHandler('project.rename', projectRename),
    registerPushHandler('group.rename', groupRename),
    registerPushHandler('project.move', projectMove),
    registerPushHandler('file.create', fileCreate),
    registerPushHandler('file.upload', fileUpload),
    registerPushHandler('file.patch', filePatch),
    registerPushHandler('file.delete', fileDelete),
    registerPushHandler('notebook.create', notebookCreate),
    registerPushHandler('section.create', sectionCreate),
    registerPushHandler('page.create', pageCreate),
  ];
  return () => off.forEach((f) => f());
}

