// The mapper's shared files of the project team: the index of shared mails becomes copies in the
// project's share mailbox, and the link files "termine.json" (appointments) and "mails.json" (mail
// assignments) of each project folder become the projects' eventLinks and mailLinks records. A local entry younger than the file's, or one the file lacks that is under an hour
// old, was just written here and wins; a file that vanished while entries exist is lost.
import type { AppState } from '../state/core/records';
import type { Mail, MailAddress } from '../state/core/mailChatRecords';
import type { CalendarEvent } from '../state/core/calendarTimeRecords';
import { shareMailboxId } from '../state/domain/mail/sharedMail';
import type { ParsedMime } from './mime';
import { checkFormat } from './docFormat';
import { noteNewer } from './mapDocs';
import { count, defined, isObj, sameValue, writeIfChanged, type Obj, type Run } from './mapRun';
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

// ---------------------------------------------------------------- mails shared with the project team

interface IndexEntry {
  file?: unknown; item?: unknown; messageId?: unknown; references?: unknown; conversationId?: unknown; subject?: unknown;
  from?: unknown; to?: unknown; cc?: unknown; date?: unknown; direction?: unknown; done?: unknown; sharedBy?: unknown; sharedAt?: unknown;
  attachments?: unknown; preview?: unknown;
}

const addr = (v: unknown): MailAddress => (isObj(v) ? { name: String(v.name ?? ''), email: String(v.email ?? '') } : { name: '', email: '' });
const addrs = (v: unknown): MailAddress[] => (Array.isArray(v) ? v.map(addr) : []);

/**
 * The index of each project's shared mails into copies in the project's share mailbox: new
 * entries become copies, a copy follows its entry's done state, a downloaded file gives a
 * preview copy its body, and copies gone from the index go. Answers the ids of copies whose done
 * state changed.
 */
export function applySharedMails(run: Run, drive: ProjectsDriveRead | undefined): string[] {
  const { state } = run;
  const done: string[] = [];
  const me = state.people.find((p) => p.id === state.me);
  let projects = 0;
  for (const [folderId, read] of Object.entries(drive?.mails ?? {})) {
    const project = state.projects.find((p) => p.graph?.extra?.folderId === folderId);
    if (!project || !read.index.item) continue;
    projects += 1;
    const index = isObj(read.index.json) && Array.isArray(read.index.json.mails) ? (read.index.json.mails as IndexEntry[]) : [];
    const emls = new Map((read.emls as { file: string; mime: ParsedMime }[]).map((e) => [e.file, e.mime]));
    const box = shareMailboxId(project.id);
    const files = new Set<string>();
    for (const entry of index) {
      if (!isObj(entry) || typeof entry.file !== 'string') continue;
      const file = entry.file;
      files.add(file);
      const mime = emls.get(file);
      const copy = state.mails.find((m) => m.mailboxId === box && m.shared?.file === file);
      if (copy) {
        if (run.pending.has(copy.id)) continue;
        const next: Mail = { ...copy, done: entry.done === true };
        if (next.done !== copy.done) done.push(copy.id);
        if (mime && copy.graph?.extra?.preview) {
          next.body = mime.body;
          next.graph = { ...copy.graph, extra: undefined };
        }
        if (!copy.graph?.id && typeof entry.item === 'string') next.graph = { ...(next.graph ?? {}), id: entry.item };
        if (next.graph && !next.graph.extra) delete next.graph.extra;
        writeIfChanged(run, 'mails', copy, next);
        continue;
      }
      const direction = entry.direction === 'out' ? 'out' : 'in';
      const sharer = typeof entry.sharedBy === 'string' ? entry.sharedBy.toLowerCase() : '';
      const byPerson = sharer ? state.people.find((p) => p.email.toLowerCase() === sharer) : undefined;
      const references = Array.isArray(entry.references) ? (entry.references as string[]) : mime?.references;
      const mail: Mail = {
        id: `m-share-${project.id}-${file.replace(/\.eml$/, '')}`,
        mailboxId: box,
        folderId: `${box}:${direction === 'out' ? 'sent' : 'inbox'}`,
        conversationId: String(entry.conversationId ?? ''),
        direction,
        from: addr(entry.from),
        to: addrs(entry.to),
        cc: addrs(entry.cc),
        subject: String(entry.subject ?? ''),
        body: mime?.body ?? String(entry.preview ?? ''),
        date: String(entry.date ?? run.at),
        read: direction === 'out' || (!!sharer && sharer === me?.email.toLowerCase()),
        done: entry.done === true,
        flagged: false,
        attachments: (Array.isArray(entry.attachments) ? (entry.attachments as Obj[]) : []).map((a, i) => ({ id: `att-share-${file}-${i}`, name: String(a.name ?? ''), mime: String(a.mime ?? 'application/octet-stream'), size: Number(a.size) || 0 })),
        shared: { projectId: project.id, by: byPerson?.id ?? '', at: String(entry.sharedAt ?? ''), file } as Mail['shared'],
        graph: { id: typeof entry.item === 'string' ? entry.item : file, ...(mime ? {} : { extra: { preview: '1' } }) },
      };
      const messageId = typeof entry.messageId === 'string' && entry.messageId ? entry.messageId : mime?.messageId;
      if (messageId) mail.internetMessageId = messageId;
      if (references?.length) mail.references = references;
      state.mails.push(mail);
      count(run, 'mails');
      if (mail.conversationId && !state.conversations[mail.conversationId]) state.conversations[mail.conversationId] = project.id;
    }
    const before = state.mails.length;
    state.mails = state.mails.filter((m) => m.mailboxId !== box || !m.graph?.id || typeof m.shared?.file !== 'string' || files.has(m.shared.file) || run.pending.has(m.id));
    if (state.mails.length !== before) count(run, 'mails', before - state.mails.length);
  }
  if (projects) count(run, 'sharedMails', projects);
  return done;
}

// ---------------------------------------------------------------- appointments of the project team

type Candidate = { projectId: string; by: string; byName?: string; at: string };

/** The id of another member's appointment known from a link file: two 32-bit hashes of project and key. */
export function linkedEventId(projectId: string, key: string): string {
  const text = `${projectId}|${key}`;
  let a = 2166136261;
  let b = 16777619;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    a = Math.imul(a ^ c, 16777619) >>> 0;
    b = Math.imul(b ^ c, 2246822519) >>> 0;
  }
  return `evl-${a.toString(36)}${b.toString(36)}`;
}

const isTeamMember = (state: AppState, p: AppState['projects'][number]) => p.ownerId === state.me || (p.memberIds ?? []).includes(state.me) || !(p.memberIds ?? []).length;

/** My events take their project (and conflicts) from the link files; other members' appointments become read-only team events. Answers how many events changed. */
export function applyEventLinks(run: Run): number {
  const { state } = run;
  const links = (state.eventLinks ?? {}) as Record<string, LinksRecord>;
  const known = new Set(state.projects.map((p) => p.id));
  let changed = 0;
  const mine = state.events.filter((e) => e.ownerId === state.me && !e.linked);
  const byId = new Map(state.events.map((e) => [e.id, e]));
  const myKeys = new Set<string>();
  for (const e of mine) if (e.linkKey) myKeys.add(e.linkKey);
  const entriesOf = (key: string) => Object.entries(links).filter(([, r]) => isObj(r?.entries?.[key])).map(([projectId, r]) => ({ projectId, entry: r.entries[key] }));
  for (const e of mine) {
    if (run.pending.has(e.id)) continue;
    const keys = [e.linkKey, e.seriesId ? byId.get(e.seriesId)?.linkKey : undefined].filter((k): k is string => !!k);
    const first = keys.map(entriesOf).find((list) => list.length) ?? [];
    const error = isObj(e.linkError) ? (e.linkError as Obj) : undefined;
    if (!first.length && !e.ownProject && !error) continue;
    const candidates: Candidate[] = first.filter(({ entry }) => !entry.removed).map(({ projectId, entry }) => ({ projectId, by: String(entry.by), byName: typeof entry.byName === 'string' ? entry.byName : undefined, at: String(entry.at) }));
    if (e.ownProject && e.projectId && !keys.some((k) => entriesOf(k).some((x) => x.projectId === e.projectId))) candidates.push({ projectId: e.projectId, by: e.ownerId, at: '' });
    if (error && typeof error.projectId === 'string' && !candidates.some((c) => c.projectId === error.projectId)) candidates.push({ projectId: error.projectId, by: state.me, at: String(error.at ?? '') });
    const unique = candidates.filter((c, i) => known.has(c.projectId) && candidates.findIndex((x) => x.projectId === c.projectId) === i)
      .sort((x, y) => (x.at < y.at ? -1 : x.at > y.at ? 1 : x.projectId < y.projectId ? -1 : x.projectId > y.projectId ? 1 : 0));
    const [project, ...others] = unique;
    const next = { ...e, projectId: project?.projectId, projectConflict: others.length ? others.map((c) => defined({ projectId: c.projectId, by: c.by, byName: c.byName, at: c.at })) : undefined };
    if (writeIfChanged(run, 'events', e, defined(next))) changed += 1;
  }
  // Other members' appointments.
  const team = new Map<string, CalendarEvent>();
  for (const p of state.projects) {
    if (!isTeamMember(state, p)) continue;
    for (const [key, entry] of Object.entries(links[p.id]?.entries ?? {})) {
      if (entry.removed || typeof entry.title !== 'string' || typeof entry.start !== 'string' || typeof entry.end !== 'string') continue;
      const series = key.includes('@') ? key.slice(0, key.lastIndexOf('@')) : undefined;
      if (myKeys.has(key) || (series && myKeys.has(series))) continue;
      const id = linkedEventId(p.id, key);
      const others = Object.entries(links).filter(([pid, r]) => pid !== p.id && known.has(pid) && isObj(r?.entries?.[key]) && !r.entries[key].removed).map(([pid]) => pid);
      team.set(id, defined({
        id, ownerId: String(entry.owner ?? entry.by), title: entry.title, start: entry.start, end: entry.end, allDay: entry.allDay === true ? true : undefined,
        attendeeIds: [], projectId: p.id, projectConflict: others.length ? others : undefined, recurrence: isObj(entry.recurrence) ? (entry.recurrence as unknown as CalendarEvent['recurrence']) : undefined,
        readOnly: true, linked: true, linkKey: key,
      }) as CalendarEvent);
    }
    // A single occurrence of a team series is an exception of that series.
    for (const key of Object.keys(links[p.id]?.entries ?? {})) {
      const at = key.lastIndexOf('@');
      if (at < 0) continue;
      const series = team.get(linkedEventId(p.id, key.slice(0, at)));
      if (series?.recurrence) series.recurrence = { ...series.recurrence, exceptions: [...new Set([...(series.recurrence.exceptions ?? []), key.slice(at + 1)])].sort() };
    }
  }
  const kept: CalendarEvent[] = [];
  let gone = 0;
  for (const e of state.events) {
    if (!e.linked) {
      kept.push(e);
      continue;
    }
    const next = team.get(e.id);
    team.delete(e.id);
    if (!next) {
      changed += 1;
      gone += 1;
      continue;
    }
    if (writeIfChanged(run, 'events', e, next)) changed += 1;
    kept.push(e);
  }
  for (const e of team.values()) {
    kept.push(e);
    count(run, 'events');
    changed += 1;
  }
  if (gone) count(run, 'events', gone);
  state.events = kept;
  return changed;
}
