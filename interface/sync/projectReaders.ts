// The pull's reader of the project storage: the project folders below the storage (through up to
// three levels of group folders), and each project's shared documents in its ".drovanta" folder,
// downloaded only when their eTag differs from the one the state already has. A group folder that
// cannot be listed is named, so that the mapper keeps its projects unchanged.
import type { GraphHttp } from './http';
import { parseMime } from './mime';
import { appLog } from './outside';
import { ITEM_FIELDS, registerPullReader, resolveStorage, type PullContext, type Snapshot, type StorageLocation } from './pull';
import { graphBatch, graphGetAll, GraphError } from './util';

const MAX_GROUP_LEVELS = 3;
const SHARED_MAILS = 60;

export interface DriveItem {
  id: string;
  name: string;
  eTag?: string;
  folder?: unknown;
  specialFolder?: unknown;
  parentReference?: { driveId?: string; id?: string };
  [field: string]: unknown;
}

export interface DocFound {
  item: DriveItem | null;
  json: unknown;
}

export interface ProjectsDriveRead {
  driveId: string;
  folderId: string;
  webUrl?: string;
  folders: DriveItem[];
  groups: DriveItem[];
  unread: string[];
  metas: Record<string, DocFound>;
  mails: Record<string, { index: DocFound; emls: unknown[] }>;
  links: Record<string, DocFound>;
  mailLinks: Record<string, DocFound>;
  team: Record<string, DocFound>;
}

/** A document's content, or null when the state already has this version or it is no JSON. */
export async function readContent(http: GraphHttp, item: DriveItem, context: Pick<PullContext, 'known'>): Promise<unknown> {
  if (item.eTag && context.known?.docEtag?.(item.id) === item.eTag) return null;
  const drive = item.parentReference?.driveId;
  const path = drive ? `/drives/${drive}/items/${item.id}/content` : `/me/drive/items/${item.id}/content`;
  const answer = await http.request({ method: 'GET', path, responseType: 'text' });
  if (answer.status === 401) throw new GraphError(401, 'InvalidAuthenticationToken', 'Anmeldung nötig');
  if (answer.status < 200 || answer.status >= 300) throw new GraphError(answer.status, String(answer.status), `Graph ${answer.status}`, { method: 'GET', path });
  if (typeof answer.body !== 'string') return answer.body ?? null;
  try {
    return JSON.parse(answer.body);
  } catch {
    return null;
  }
}

/** The children of many folders: a list per folder, or null for a folder that could not be listed. */
async function childrenOf(http: GraphHttp, driveId: string, folderIds: readonly string[], special: boolean): Promise<(DriveItem[] | null)[]> {
  const select = special ? `${ITEM_FIELDS},specialFolder` : ITEM_FIELDS;
  const pages = await graphBatch<{ value?: DriveItem[]; '@odata.nextLink'?: string }>(http, folderIds.map((id) => `/drives/${driveId}/items/${id}/children?$top=999&$select=${select}`));
  const out: (DriveItem[] | null)[] = [];
  for (const page of pages) {
    if (!page) {
      out.push(null);
      continue;
    }
    const list = [...(page.value ?? [])];
    if (page['@odata.nextLink']) list.push(...(await graphGetAll<DriveItem>(http, page['@odata.nextLink'])));
    // An entry without an id and a name is nothing a project can stand on.
    out.push(list.filter((x) => typeof x?.id === 'string' && typeof x.name === 'string' && !x.name.startsWith('.') && !(special && x.specialFolder)));
  }
  return out;
}

/** The project folders of a storage and their documents. */
export async function readProjectsDrive(http: GraphHttp, storage: StorageLocation, context: Pick<PullContext, 'known'>, depth = 0): Promise<ProjectsDriveRead> {
  const at = await resolveStorage(http, storage);
  const isDriveRoot = storage.kind !== 'sharepoint' && !String(storage.path ?? '').split('/').filter(Boolean).length;
  const [top] = await childrenOf(http, at.driveId, [at.itemId], isDriveRoot);
  if (!top) throw new GraphError(503, 'unreadable', 'Hauptablage nicht lesbar');
  let level = top.filter((x) => x.folder);
  const groups: DriveItem[] = [];
  const unread: string[] = [];
  for (let n = 0; n < Math.min(MAX_GROUP_LEVELS, Math.max(0, depth)); n++) {
    groups.push(...level);
    const lists = await childrenOf(http, at.driveId, level.map((x) => x.id), false);
    const next: DriveItem[] = [];
    lists.forEach((list, i) => {
      if (list) next.push(...list.filter((x) => x.folder));
      else unread.push(level[i].id);
    });
    level = next;
  }
  if (unread.length) appLog('warn', 'abgleich', `Hauptablage: ${unread.length} Gruppenordner nicht lesbar, ihre Projekte bleiben unverändert`);
  const folders = level;
  const doc = (folder: string, name: string) => `/drives/${at.driveId}/items/${folder}:/.drovanta/${name}?$select=${ITEM_FIELDS}`;
  const metas: Record<string, DocFound> = {};
  const metaItems = await graphBatch<DriveItem>(http, folders.map((f) => doc(f.id, 'projekt.json')));
  for (const [i, item] of metaItems.entries()) if (item) metas[folders[i].id] = { item, json: await readContent(http, item, context) };
  const withMeta = folders.filter((f) => metas[f.id]);
  const NAMES = ['mails/index.json', 'termine.json', 'mails.json', 'projekt-team.json'];
  const docs = await graphBatch<DriveItem>(http, withMeta.flatMap((f) => NAMES.map((name) => doc(f.id, name))));
  const read: ProjectsDriveRead = { driveId: at.driveId, folderId: at.itemId, webUrl: at.webUrl, folders, groups, unread, metas, mails: {}, links: {}, mailLinks: {}, team: {} };
  for (const [i, f] of withMeta.entries()) {
    const found: DocFound[] = [];
    for (let k = 0; k < NAMES.length; k++) {
      const item = docs[i * NAMES.length + k];
      found.push(item ? { item, json: await readContent(http, item, context) } : { item: null, json: null });
    }
    read.mails[f.id] = { index: found[0], emls: [] };
    read.links[f.id] = found[1];
    read.mailLinks[f.id] = found[2];
    read.team[f.id] = found[3];
  }
  // Mails shared with the project team: the files the state does not know yet, at most 60 a pull.
  const knownMail = (context.known as { sharedMail?: (folderId: string, file: string) => boolean } | undefined)?.sharedMail;
  let downloads = 0;
  for (const f of withMeta) {
    const index = read.mails[f.id].index.json as { mails?: { file?: unknown }[] } | null;
    for (const entry of Array.isArray(index?.mails) ? index!.mails : []) {
      const file = typeof entry?.file === 'string' ? entry.file : '';
      if (!file || knownMail?.(f.id, file)) continue;
      if (downloads >= SHARED_MAILS) return read;
      downloads += 1;
      const path = `/drives/${at.driveId}/items/${f.id}:/.drovanta/mails/${encodeURIComponent(file)}:/content`;
      const answer = await http.request({ method: 'GET', path, responseType: 'text' });
      if (answer.status === 401) throw new GraphError(401, 'InvalidAuthenticationToken', 'Anmeldung nötig');
      if (answer.status >= 200 && answer.status < 300 && typeof answer.body === 'string') read.mails[f.id].emls.push({ file, mime: parseMime(answer.body) });
    }
  }
  return read;
}

async function projectsStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<ProjectsDriveRead | undefined> {
  const storage = context.projectsStorage;
  if (!storage) return undefined;
  const read = await readProjectsDrive(http, storage, context, context.projectDepth ?? 0);
  snapshot.projectsDrive = read;
  snapshot.projectsDriveOf = storage;
  return read;
}

const baseTurn = new WeakMap<Snapshot, number>();

/** Step "projectFolder:{base}": the personal project bases, in the order the pull asks for them. */
async function baseStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<ProjectsDriveRead | undefined> {
  const bases = (context.personalBases ?? []).filter((b) => b.storage.kind !== 'network' && (b.storage.kind !== 'sharepoint' || context.caps.sharepoint));
  const turn = baseTurn.get(snapshot) ?? 0;
  baseTurn.set(snapshot, turn + 1);
  const base = bases[turn];
  if (!base) return undefined;
  const read: ProjectsDriveRead & { baseId?: string; sharedWith?: string[] } = await readProjectsDrive(http, base.storage, context, base.depth ?? 0);
  read.baseId = base.id;
  const shared = await sharedWith(http, read, String(snapshot.me.mail ?? snapshot.me.userPrincipalName ?? ''));
  if (shared) read.sharedWith = shared;
  snapshot.personalDrives = { ...((snapshot.personalDrives as Record<string, ProjectsDriveRead> | undefined) ?? {}), [base.id]: read };
  return read;
}

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');

/**
 * Who else sees a personal base: "link:anonymous" or "link:organization" for such sharing links,
 * and each granted user but me by name (else address); null when the permissions are not readable.
 * The answer is read field by field: an entry of another shape, or a name that is no text, is
 * passed over, and an answer without a list of entries counts as not readable, never as "nobody".
 */
async function sharedWith(http: GraphHttp, read: ProjectsDriveRead, myAddress: string): Promise<string[] | null> {
  const answer = await http.request({ method: 'GET', path: `/drives/${read.driveId}/items/${read.folderId}/permissions` }).catch(() => null);
  if (!answer || answer.status !== 200) return null;
  const entries = isRecord(answer.body) ? answer.body.value : undefined;
  if (!Array.isArray(entries)) return null;
  const mine = myAddress.toLowerCase();
  const out = new Set<string>();
  for (const p of entries) {
    if (!isRecord(p)) continue;
    if (Array.isArray(p.roles) && p.roles.includes('owner')) continue;
    const scope = isRecord(p.link) ? p.link.scope : undefined;
    if (scope === 'anonymous' || scope === 'organization') out.add(`link:${scope}`);
    const granted = [p.grantedToV2, p.grantedTo].find((g) => isRecord(g) && isRecord(g.user)) as { user: Record<string, unknown> } | undefined;
    if (!granted) continue;
    const email = textOf(granted.user.email);
    if (email && email.toLowerCase() === mine) continue;
    const name = textOf(granted.user.displayName) || email;
    if (name) out.add(name);
  }
  return [...out];
}

/** Installs the project storage readers into the pull; answers a disposer. */
export function registerProjectReaders(): () => void {
  const off = [registerPullReader('projectsDrive', projectsStep), registerPullReader('projectFolder', baseStep)];
  return () => off.forEach((f) => f());
}
