// The mapper's link files of the project team: "termine.json" (appointments) and "mails.json"
// (mail assignments) of each project folder become the projects' eventLinks and mailLinks
// records. A local entry younger than the file's, or one the file lacks that is under an hour
// old, was just written here and wins; a file that vanished while entries exist is lost.
import type { AppState } from '../state/core/records';
import { checkFormat } from './docFormat';
import { noteNewer } from './mapDocs';
import { count, isObj, sameValue, type Obj, type Run } from './mapRun';
import { t } from './outside';
import type { DocRead } from './pull';
import type { ProjectsDriveRead } from './projectReaders';

const HOUR = 3600000;

export interface LinksRecord {
  entries: Record<string, Obj>;
  etag?: string;
  itemId?: string;
  known?: boolean;
  lost?: boolean;
}

/** A read links document over the local record; no item: the file does not exist. */
export function mergeLinksDocument(local: LinksRecord | undefined, doc: unknown, item: { id: string; eTag?: string } | null, key: 'events' | 'mails', now: number): LinksRecord {
  const mine = local?.entries ?? {};
  if (!item) {
    const out: LinksRecord = { entries: mine, known: true };
    if (Object.keys(mine).length) out.lost = true;
    return out;
  }
  const read = isObj(doc) && isObj(doc[key]) ? (doc[key] as Record<string, unknown>) : {};
  const entries: Record<string, Obj> = {};
  for (const [k, e] of Object.entries(read)) if (isObj(e) && typeof e.at === 'string' && typeof e.by === 'string') entries[k] = e;
  for (const [k, e] of Object.entries(mine)) {
    const theirs = entries[k];
    const at = Date.parse(String(e.at ?? ''));
    if (theirs ? String(e.at ?? '') > String(theirs.at) : Number.isFinite(at) && now - at < HOUR) entries[k] = e;
  }
  const out: LinksRecord = { entries, known: true };
  if (item.eTag) out.etag = item.eTag;
  out.itemId = item.id;
  return out;
}

/** One kind of link file over every project folder of the storage listing. */
export function mapLinkFiles(run: Run, drive: ProjectsDriveRead | undefined, key: 'eventLinks' | 'mailLinks'): void {
  const { state } = run;
  const docKey = key === 'eventLinks' ? 'events' : 'mails';
  const file = key === 'eventLinks' ? 'termine.json' : 'mails.json';
  const map = { ...((state[key] ?? {}) as Record<string, LinksRecord>) };
  const now = Date.parse(run.at) || Date.now();
  const reads = drive ? (key === 'eventLinks' ? drive.links : drive.mailLinks) : {};
  for (const [folderId, found] of Object.entries(reads ?? {})) {
    const project = state.projects.find((p) => p.graph?.extra?.folderId === folderId);
    if (!project || run.pending.has(project.id)) continue;
    const local = map[project.id];
    if (found.item && isObj(found.json)) {
      const check = checkFormat(found.json, file);
      if (check) noteNewer(run, check, t('stand.file.links', { name: project.name }), found as unknown as DocRead, found.json.format);
      if (check?.unreadable) continue;
      map[project.id] = mergeLinksDocument(local, found.json, found.item, docKey, now);
    } else if (found.item) {
      // Not downloaded: the state has this version already, unless it never knew it.
      if (local?.known && local.etag === found.item.eTag) continue;
      map[project.id] = { ...(local ?? { entries: {} }), etag: found.item.eTag, itemId: found.item.id, known: true };
      delete map[project.id].lost;
    } else map[project.id] = mergeLinksDocument(local, null, null, docKey, now);
  }
  for (const p of state.projects) if (p.folderOnly && !p.graph?.id && !map[p.id]) map[p.id] = { entries: {}, known: true };
  const ids = new Set(state.projects.map((p) => p.id));
  for (const id of Object.keys(map)) if (!ids.has(id)) delete map[id];
  if (!sameValue(map, state[key] ?? {})) {
    (state as AppState & Record<string, unknown>)[key] = map as never;
    count(run, key);
  }
}
