// How the storage picker finds a folder: a local path matched against the folders synced on this
// PC, a synced OneDrive or SharePoint folder looked up in Microsoft 365 segment by segment (with a
// name search when the library root does not lead there), and the folder tree of a picked folder,
// read level by level in batches or, for a network folder, through the host's folder listing.
import type { StorageLocation } from '../../state/core/records';
import type { StorageFolder } from '../../state/domain/projects/projectBases';
import type { SyncRootLike } from '../../state/domain/setup/einrichtung';

export type Located = StorageLocation & { driveId?: string; sharedBy?: string; groupId?: string };

export type GraphRequestFn = (req: { method: 'GET' | 'POST'; path: string; body?: unknown }) => Promise<{ status: number; body: unknown }>;

/** How deep the tree of a picked folder is read, and how many folders of each level are opened. */
export const TREE_LEVELS = 3;
export const TREE_EXPAND = 200;
const BATCH = 20;

const ITEM_SELECT = 'id,name,webUrl,folder,file,parentReference,remoteItem';

interface Item {
  id?: string;
  name?: string;
  webUrl?: string;
  folder?: unknown;
  file?: unknown;
  lastModifiedDateTime?: string;
  parentReference?: { driveId?: string; path?: string };
  remoteItem?: { id?: string; folder?: unknown; parentReference?: { driveId?: string } };
}

const segmentsOf = (path: string) => path.split(/[\\/]+/).filter(Boolean);
const lower = (text: string) => text.toLocaleLowerCase();

function decoded(url: string): string {
  try {
    return decodeURIComponent(url);
  } catch {
    return url;
  }
}

/**
 * The storage a local path lies in: the longest synced folder that is the path or holds it
 * (ignoring case). A synced library gives its site and library from the library's address and
 * the path below it; the OneDrive folder gives the user's OneDrive place; anything else is a
 * network (or plain local) folder used as it is.
 */
export function storageOfLocalPath(localPath: string, roots: readonly SyncRootLike[], oneDrive: StorageLocation): Located {
  const parts = segmentsOf(localPath);
  let best: { root: SyncRootLike; length: number } | null = null;
  for (const root of roots) {
    const rootParts = segmentsOf(root.path);
    if (!rootParts.length || rootParts.length > parts.length) continue;
    if (!rootParts.every((p, i) => lower(p) === lower(parts[i]))) continue;
    if (!best || rootParts.length > best.length) best = { root, length: rootParts.length };
  }
  if (!best) {
    return { kind: 'network', site: '', library: '', path: '', url: localPath.replace(/[\\/]+$/, '') || localPath, crumbs: parts };
  }
  const below = parts.slice(best.length);
  const path = below.join('/');
  if (best.root.kind === 'onedrive') {
    return { ...oneDrive, ...(best.root.url ? { url: best.root.url } : {}), path, crumbs: ['OneDrive', ...below] };
  }
  const url = (best.root.url ?? '').replace(/\/+$/, '');
  const address = (() => {
    try {
      return segmentsOf(decoded(new URL(url).pathname));
    } catch {
      return segmentsOf(decoded(url));
    }
  })();
  const at = address.findIndex((p) => ['sites', 'teams'].includes(lower(p)));
  const site = at >= 0 ? address[at + 1] ?? '' : address[0] ?? '';
  const library = at >= 0 ? address.slice(at + 2).join('/') : address.slice(1).join('/');
  return { kind: 'sharepoint', site, library, path, url, crumbs: [site, library, ...below] };
}

export type Resolved = { storage: Located } | { ambiguous: true } | { problem: string };

class GraphFailure extends Error {
  constructor(readonly status: number) {
    super(`Microsoft 365: ${status}`);
  }
}

async function get<T>(request: GraphRequestFn, path: string): Promise<T | null> {
  const answer = await request({ method: 'GET', path });
  if (answer.status === 404) return null;
  if (answer.status < 200 || answer.status >= 300) throw new GraphFailure(answer.status);
  return (answer.body ?? {}) as T;
}

const cleanUrl = (url: string) => lower(decoded(url)).replace(/\/+$/, '');

/** The library of a SharePoint address: its site, then the drive whose address it is. */
async function libraryDrive(request: GraphRequestFn, url: string): Promise<string | null> {
  const parsed = new URL(url);
  const parts = segmentsOf(parsed.pathname);
  const sitePath = ['sites', 'teams'].includes(lower(parts[0] ?? '')) ? `/sites/${parsed.host}:/${parts.slice(0, 2).join('/')}?$select=id` : '/sites/root?$select=id';
  const site = await get<{ id?: string }>(request, sitePath);
  if (!site?.id) return null;
  const drives = await get<{ value?: { id: string; webUrl?: string }[] }>(request, `/sites/${site.id}/drives?$select=id,name,webUrl,driveType`);
  const wanted = cleanUrl(url);
  return drives?.value?.find((d) => cleanUrl(d.webUrl ?? '') === wanted)?.id ?? null;
}

const folderPathOf = (item: Item) => {
  const parent = item.parentReference?.path ?? '';
  const at = parent.indexOf('root:');
  const above = at >= 0 ? parent.slice(at + 5) : '';
  return [...segmentsOf(decoded(above)), item.name ?? ''].filter(Boolean);
};

/**
 * Finds a synced OneDrive or SharePoint folder in Microsoft 365: the drive, then each path segment
 * from the library root, following links to folders in other drives. When a segment is missing,
 * the drive is searched for the last folder name and a single folder whose path ends with the
 * whole path is taken; none or several make the folder ambiguous.
 */
export async function resolveInM365(storage: Located, request: GraphRequestFn): Promise<Resolved> {
  try {
    let driveId: string | null;
    if (storage.kind === 'onedrive') driveId = (await get<{ id?: string }>(request, '/me/drive?$select=id'))?.id ?? null;
    else driveId = await libraryDrive(request, storage.url);
    if (!driveId) return { ambiguous: true };
    const root = await get<{ id?: string }>(request, `/drives/${driveId}/root?$select=id`);
    if (!root?.id) return { ambiguous: true };
    const segments = segmentsOf(storage.path);
    let here = { driveId, itemId: root.id };
    let found = true;
    for (const segment of segments) {
      const item = await get<Item>(request, `/drives/${here.driveId}/items/${here.itemId}:/${encodeURIComponent(segment)}?$select=${ITEM_SELECT}`);
      if (!item?.id) {
        found = false;
        break;
      }
      if (item.remoteItem?.id && item.remoteItem.parentReference?.driveId) here = { driveId: item.remoteItem.parentReference.driveId, itemId: item.remoteItem.id };
      else if (item.folder) here = { driveId: here.driveId, itemId: item.id };
      else return { ambiguous: true };
    }
    if (!found) {
      const last = segments[segments.length - 1];
      const hits = await get<{ value?: Item[] }>(request, `/drives/${driveId}/search(q='${encodeURIComponent(last.replace(/'/g, "''"))}')?$select=${ITEM_SELECT}&$top=50`);
      const wanted = segments.map(lower);
      const matches = (hits?.value ?? []).filter((it) => {
        if (!it.folder || !it.id) return false;
        const path = folderPathOf(it).map(lower);
        return path.length >= wanted.length && wanted.every((w, i) => path[path.length - wanted.length + i] === w);
      });
      if (matches.length !== 1) return { ambiguous: true };
      here = { driveId: matches[0].parentReference?.driveId ?? driveId, itemId: matches[0].id! };
    }
    return { storage: { ...storage, driveId: here.driveId, itemId: here.itemId } };
  } catch (e) {
    return { problem: e instanceof Error ? e.message : String(e) };
  }
}

/** GETs in batches of 20; one body (or null for a failed entry) per path, in order. */
async function batchGet(request: GraphRequestFn, paths: readonly string[]): Promise<(unknown | null)[]> {
  const out: (unknown | null)[] = paths.map(() => null);
  for (let from = 0; from < paths.length; from += BATCH) {
    const group = paths.slice(from, from + BATCH);
    const answer = await request({ method: 'POST', path: '/$batch', body: { requests: group.map((url, i) => ({ id: String(from + i), method: 'GET', url })) } });
    if (answer.status < 200 || answer.status >= 300) throw new GraphFailure(answer.status);
    for (const r of (answer.body as { responses?: { id: string; status: number; body?: unknown }[] })?.responses ?? []) {
      const index = Number(r.id);
      if (Number.isInteger(index) && index >= from && index < from + group.length && r.status >= 200 && r.status < 300) out[index] = r.body ?? null;
    }
  }
  return out;
}

const visible = (name: string) => !!name && !name.startsWith('.');
const collator = new Intl.Collator('de', { numeric: true, sensitivity: 'base' });
const byName = (a: { name: string }, b: { name: string }) => collator.compare(a.name, b.name);

/**
 * The folder tree below a folder of Microsoft 365, read level by level to three levels; of each
 * level only the first 200 folders are opened further. A folder notes how many files it holds.
 */
export async function cloudFolderTree(request: GraphRequestFn, driveId: string, itemId: string): Promise<StorageFolder[]> {
  const top: StorageFolder = { id: itemId, name: '', children: [] };
  let level: StorageFolder[] = [top];
  for (let depth = 0; depth < TREE_LEVELS && level.length; depth++) {
    const open = level.slice(0, TREE_EXPAND);
    const pages = await batchGet(
      request,
      open.map((f) => `/drives/${driveId}/items/${f.id}/children?$top=999&$select=id,name,folder,file,webUrl,lastModifiedDateTime`),
    );
    const next: StorageFolder[] = [];
    open.forEach((folder, i) => {
      const items = ((pages[i] as { value?: Item[] } | null)?.value ?? []) as Item[];
      folder.files = items.filter((it) => it.file).length;
      folder.children = items
        .filter((it) => it.folder && it.id && visible(it.name ?? ''))
        .map((it) => ({ id: it.id!, name: it.name!, ...(it.webUrl ? { webUrl: it.webUrl } : {}) }))
        .sort(byName);
      next.push(...folder.children);
    });
    level = next;
  }
  return top.children ?? [];
}

export interface LocalDirEntry {
  name: string;
  mtimeMs?: number;
}

/**
 * The folder tree below a local or network folder, to the same depth and with the same bound per
 * level, one listing per folder; a folder that cannot be listed counts as empty.
 */
export async function localFolderTree(list: (path: string) => Promise<LocalDirEntry[]>, path: string): Promise<StorageFolder[]> {
  const sep = path.includes('\\') && !path.includes('/') ? '\\' : '/';
  const top: StorageFolder & { at: string } = { id: path, name: '', at: path, children: [] };
  let level: (StorageFolder & { at: string })[] = [top];
  for (let depth = 0; depth < TREE_LEVELS && level.length; depth++) {
    const open = level.slice(0, TREE_EXPAND);
    // A few listings at a time: a network share answers slowly, and each one holds a host worker.
    const listed: LocalDirEntry[][] = [];
    for (let from = 0; from < open.length; from += BATCH) {
      listed.push(...(await Promise.all(open.slice(from, from + BATCH).map((f) => list(f.at).catch(() => [] as LocalDirEntry[])))));
    }
    const next: (StorageFolder & { at: string })[] = [];
    open.forEach((folder, i) => {
      const base = folder.at.replace(/[\\/]+$/, '');
      const kids = (Array.isArray(listed[i]) ? listed[i] : [])
        .filter((d) => typeof d?.name === 'string' && visible(d.name))
        .map((d) => ({ id: `${base}${sep}${d.name}`, at: `${base}${sep}${d.name}`, name: d.name }))
        .sort(byName);
      folder.children = kids;
      next.push(...kids);
    });
    level = next;
  }
  return top.children ?? [];
}

/** The local path of a network folder: its address and the path below it. */
export function networkPath(storage: Located): string {
  const sep = storage.url.includes('\\') ? '\\' : '/';
  return [storage.url.replace(/[\\/]+$/, ''), ...segmentsOf(storage.path ?? '')].join(sep);
}

/**
 * The folder above a network folder, or null at its top: a path needs more than two parts (more
 * than four for a UNC path, whose server and share stay) to have one.
 */
export function networkParent(storage: Located): Located | null {
  const full = networkPath(storage);
  const unc = /^(\\\\|\/\/)/.test(full);
  const parts = segmentsOf(full);
  if (parts.length <= (unc ? 4 : 2)) return null;
  const sep = full.includes('\\') ? '\\' : '/';
  const lead = unc ? sep + sep : full.startsWith('/') ? '/' : '';
  const up = parts.slice(0, -1);
  return { ...storage, url: lead + up.join(sep), path: '', crumbs: up };
}

/** A sub-folder of the picked folder: the path one name longer, a cloud folder with its own item. */
export function childOf(storage: Located, child: { id: string; name: string }): Located {
  const path = [...segmentsOf(storage.path ?? ''), child.name].join('/');
  const crumbs = [...(storage.crumbs ?? []), child.name];
  if (storage.kind === 'network') return { ...storage, path, crumbs };
  return { ...storage, path, itemId: child.id, crumbs };
}

/** The folder above a cloud folder (null at the library root). */
export async function cloudParent(storage: Located, request: GraphRequestFn): Promise<Located | null> {
  if (!storage.driveId || !storage.itemId || !segmentsOf(storage.path ?? '').length) return null;
  const item = await get<{ parentReference?: { id?: string } }>(request, `/drives/${storage.driveId}/items/${storage.itemId}?$select=id,parentReference`);
  const parentId = item?.parentReference?.id;
  if (!parentId) return null;
  return { ...storage, path: segmentsOf(storage.path).slice(0, -1).join('/'), itemId: parentId, crumbs: (storage.crumbs ?? []).slice(0, -1) };
}

interface DriveRecord {
  id?: string;
  driveType?: string;
  owner?: { user?: { email?: string; displayName?: string }; group?: { id?: string } };
}

const driveFacts = new Map<string, DriveRecord | null>();

/**
 * What the drive of a folder tells about it: the Microsoft 365 group that owns a library, and the
 * owner's name when the folder lies in another person's OneDrive. Each drive is asked once per page.
 */
export async function folderOwner(storage: Located, myEmail: string, request: GraphRequestFn): Promise<{ groupId?: string; sharedBy?: string }> {
  if (!storage.driveId) return {};
  let drive = driveFacts.get(storage.driveId);
  if (drive === undefined) {
    drive = await get<DriveRecord>(request, `/drives/${storage.driveId}?$select=id,name,webUrl,driveType,owner`).catch(() => null);
    driveFacts.set(storage.driveId, drive);
  }
  if (!drive) return {};
  const groupId = drive.owner?.group?.id;
  const user = drive.owner?.user;
  const personal = drive.driveType === 'business' || drive.driveType === 'personal';
  const other = personal && !!user?.email && lower(user.email.trim()) !== lower(myEmail.trim());
  return { ...(groupId ? { groupId } : {}), ...(other ? { sharedBy: user!.displayName || user!.email! } : {}) };
}
