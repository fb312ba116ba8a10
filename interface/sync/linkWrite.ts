// The project link files: which events (termine.json) and which mail conversations (mails.json)
// belong to a project, shared with its team in the project folder's ".drovanta". The handlers
// "eventLink.set" and "mailLink.set" write one assignment change: the entry goes into the new
// project's file and is marked removed in the old one's; they also put back lost entries
// (restore), write missing ones (heal), update an event's summary (refresh) and check in Outlook
// whether a vanished event was deleted or only moved (verify). A file that cannot be read as link
// file is never overwritten.
import type { AppState, CalendarEvent, Project } from '../state/core/records';
import { checkFormat } from './docFormat';
import { appLog, kurz, t } from './outside';
import { registerPushHandler, runPush, type PushContext, type PushHandler } from './push';
import type { PushResult, StateChange, SyncOp } from './queueTypes';
import { docLabel, projectDocPath, putNotice, SHARED_TRIES } from './sharedWrite';
import { etagWechsel } from './teamlog';

type Obj = Record<string, unknown>;
type Entries = Record<string, Obj>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

export const EVENT_LINKS_FILE = 'termine.json';
export const MAIL_LINKS_FILE = 'mails.json';
const PRUNE_MS = 90 * 86_400_000;

const fileLog = (level: 'info' | 'warn', file: string, project: string, text: string) => appLog(level, 'datei', `${file} ${kurz(project)}: ${text}`);

/** Removed entries older than 90 days leave the file. */
export function pruneEntries(entries: Entries, now: number): Entries {
  const out: Entries = {};
  for (const [k, e] of Object.entries(entries)) {
    if (e?.removed && typeof e.at === 'string' && now - Date.parse(e.at) > PRUNE_MS) continue;
    out[k] = e;
  }
  return out;
}

interface Written {
  item: { id?: string; eTag?: string };
  entries: Entries;
}

/** One link file's write in up to 4 rounds; answers the file state or the text that denies it. */
async function writeLinkFile(ctx: PushContext, project: Project, file: string, key: string, edit: (entries: Entries) => boolean): Promise<Written | { denied: string }> {
  const path = projectDocPath(project, file)!;
  const label = docLabel(file, project.name);
  for (let round = 1; round <= SHARED_TRIES; round++) {
    const head = await ctx.call({ method: 'GET', path: `${path}?$select=id,eTag,lastModifiedBy` }, [404, 403]);
    if (head.status === 403) {
      fileLog('warn', file, project.id, 'nicht gelesen: kein Zugriff (403) – nicht Mitglied des Projektordners?');
      return { denied: t('sync.noPermission', { text: file }) };
    }
    const item = head.status === 404 ? null : (head.body as { id?: string; eTag?: string; lastModifiedBy?: { user?: { displayName?: string; email?: string } } });
    let doc: Obj = {};
    if (item) {
      const content = await ctx.call({ method: 'GET', path: `${path}:/content`, responseType: 'text' });
      let parsed: unknown;
      try {
        parsed = JSON.parse(String(content.body ?? ''));
      } catch {
        parsed = undefined;
      }
      if (!isObject(parsed) || (parsed[key] !== undefined && !isObject(parsed[key]))) return ctx.stop({ status: 'failed', text: t('termine.linkFileBroken') });
      doc = parsed;
      if (checkFormat(doc, file)) {
        const who = item.lastModifiedBy?.user?.displayName || item.lastModifiedBy?.user?.email || '';
        return ctx.stop({
          status: 'failed',
          text: who ? t('stand.newer', { name: who, items: label }) : t('stand.newerUnknown', { items: label }),
          apply: (draft) => putNotice(draft, 'newer', (earlier) => ({ items: [...((earlier?.items as string[] | undefined) ?? []).filter((x) => x !== label), label], ...(who ? { by: who } : {}) })),
        });
      }
    }
    const entries = copy((doc[key] as Entries | undefined) ?? {});
    if (!edit(entries)) return { item: item ?? {}, entries };
    const kept = pruneEntries(entries, ctx.now?.() ?? Date.now());
    const put = await ctx.call(
      {
        method: 'PUT',
        path: item ? `${path}:/content` : `${path}:/content?@microsoft.graph.conflictBehavior=fail`,
        bodyText: JSON.stringify({ ...doc, format: doc.format ?? 1, [key]: kept }, null, 1),
        contentType: 'application/json',
        headers: item ? { 'if-match': item.eTag ?? '*' } : undefined,
      },
      [412, 409, 403],
    );
    if (put.status === 403) {
      fileLog('warn', file, project.id, 'nicht geschrieben: kein Schreibrecht (403)');
      return { denied: t('sync.noPermission', { text: file }) };
    }
    if (put.status === 409 || put.status === 412) continue;
    const written = put.body as { id?: string; eTag?: string };
    fileLog('info', file, project.id, `${item ? 'geschrieben' : 'angelegt'} ETag ${etagWechsel(item?.eTag, written?.eTag)}, ${Object.keys(kept).length} Einträge${round > 1 ? `; ${round} Versuche (409/412)` : ''}`);
    return { item: written ?? {}, entries: kept };
  }
  fileLog('warn', file, project.id, `nicht geschrieben: ändert sich gerade (${SHARED_TRIES}× 409/412) – später erneut`);
  return ctx.stop({ status: 'retry', text: t('sync.fileIsChangingRightNow') });
}

interface ProjectOutcome {
  text?: string;
  local?: boolean;
  written?: Written;
  changes: StateChange[];
}

const isMember = (state: AppState, p: Project) => !p.memberIds?.length || p.ownerId === state.me || p.memberIds.includes(state.me);

/** Writes one edit into one project's link file under the project conditions. */
async function intoProject(ctx: PushContext, projectId: string, file: string, key: string, edit: (entries: Entries) => boolean): Promise<ProjectOutcome | null> {
  const state = ctx.state;
  let project = state.projects.find((p) => p.id === projectId);
  if (!project) {
    fileLog('info', file, projectId, 'nicht geschrieben: Projekt unbekannt');
    return null;
  }
  if (!projectDocPath(project, file)) {
    const storage = state.fileRoots.find((r) => r.id === 'root:company')?.storage ?? state.setup?.projectsStorage;
    if (storage?.kind !== 'network' && !project.folderOnly) return ctx.defer(t('sync.projectFolderIsStillBeing'));
    fileLog('info', file, projectId, 'nicht geschrieben: Projekt ohne Ablage in Microsoft 365 – Zuordnung vorerst nur auf diesem Gerät');
    return { text: t('termine.linkOnlyHere'), local: true, changes: [] };
  }
  if (!isMember(state, project)) {
    fileLog('warn', file, projectId, 'nicht geschrieben: nicht Mitglied des Projekts (Team-Geltung)');
    return { text: t('termine.linkNotMember', { project: project.name }), changes: [] };
  }
  const changes: StateChange[] = [];
  if (!project.graph?.id) {
    const doc = await runPush({ id: `inline-${projectId}`, key: `project.doc:${projectId}`, kind: 'project.doc', ref: projectId, createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0 }, ctx);
    if (doc.status !== 'done') return { text: doc.text ?? t('sync.fileIsChangingRightNow'), changes };
    if (doc.apply) {
      changes.push(doc.apply);
      const draft = copy(state);
      doc.apply(draft);
      project = draft.projects.find((p) => p.id === projectId) ?? project;
    }
  }
  const written = await writeLinkFile(ctx, project, file, key, edit);
  if ('denied' in written) return { text: written.denied, changes };
  changes.push((draft) => {
    const map = ((draft as unknown as Obj)[file === EVENT_LINKS_FILE ? 'eventLinks' : 'mailLinks'] ??= {}) as Obj;
    map[projectId] = { etag: written.item.eTag, itemId: written.item.id, entries: written.entries, known: true };
  });
  return { written, changes };
}

// ---------------------------------------------------------------- entries

function stamp(state: AppState, entry: SyncOp): Obj {
  const name = state.people.find((p) => p.id === state.me)?.name;
  return { by: state.me, ...(name ? { byName: name } : {}), at: new Date(entry.createdAt).toISOString() };
}

/** The event's summary in a link file. */
export function eventSummary(event: CalendarEvent & { linked?: unknown; organizer?: unknown }): Obj {
  const base: Obj = { owner: event.ownerId };
  if (!event.linked && event.organizer !== undefined) base.organizer = event.organizer;
  if (event.private) return base;
  return { ...base, title: event.title, start: event.start, end: event.end, ...(event.allDay ? { allDay: true } : {}), ...(event.recurrence ? { recurrence: event.recurrence } : {}) };
}

const without = (e: Obj, ...keys: string[]) => Object.fromEntries(Object.entries(e).filter(([k]) => !keys.includes(k)));
const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The OData text of a key in single quotes, with its quotes doubled. */
export const odataQuote = (text: string): string => `'${text.replaceAll("'", "''")}'`;

// ---------------------------------------------------------------- "eventLink.set"

const eventLinkPush: PushHandler = async (entry, ctx): Promise<PushResult> => {
  const state = ctx.state;
  const data = (entry.data ?? {}) as { key?: string; gone?: boolean; verify?: boolean; refresh?: boolean; heal?: boolean; restore?: string };
  const fields = (entry.fields ?? {}) as { projectId?: string | null };
  const base = (entry.base ?? {}) as { projectId?: string | null };
  if (data.restore) {
    const known = ((state.eventLinks ?? {}) as Record<string, { entries?: Entries }>)[data.restore]?.entries ?? {};
    const out = await intoProject(ctx, data.restore, EVENT_LINKS_FILE, 'events', (entries) => {
      let changed = false;
      for (const [k, e] of Object.entries(known)) {
        if (k in entries) continue;
        entries[k] = e;
        changed = true;
      }
      return changed;
    });
    if (!out) return { status: 'done' };
    return { status: out.text ? 'failed' : 'done', text: out.text, apply: (d) => out.changes.forEach((c) => c(d)) };
  }
  const event = state.events.find((e) => e.id === entry.ref);
  if (!event && !data.gone) return { status: 'done' };
  if (event && !event.linked && !event.graph) return ctx.defer(t('sync.eventStillInOutlook'));
  const key = event?.linkKey ?? data.key;
  if (!key) {
    const series = event?.seriesId ? state.events.find((e) => e.id === event.seriesId) : undefined;
    if (series && !series.linkKey) return ctx.defer(t('sync.eventStillInOutlook'));
    return { status: 'done' };
  }
  const mark = stamp(state, entry);
  const newProject = fields.projectId ?? null;
  const oldProject = base.projectId ?? null;
  let removal = !newProject;
  if (data.verify) {
    const found = await ctx.call({ method: 'GET', path: `/me/events?$filter=iCalUId eq ${encodeURIComponent(odataQuote(key))}&$select=id,subject,start,end,isAllDay`, headers: { Prefer: 'outlook.timezone="UTC"' } }, [400]);
    if (found.status === 400) return { status: 'done' };
    const hit = ((found.body as { value?: Obj[] })?.value ?? [])[0] as { subject?: string; start?: { dateTime?: string }; end?: { dateTime?: string } } | undefined;
    if (hit && oldProject) {
      const out = await intoProject(ctx, oldProject, EVENT_LINKS_FILE, 'events', (entries) => {
        const e = entries[key];
        if (!e || e.removed) return false;
        const next: Obj = { ...e, start: toIso(hit.start?.dateTime) ?? e.start, end: toIso(hit.end?.dateTime) ?? e.end };
        if (hit.subject && e.title) next.title = hit.subject;
        if (sameJson(next, e)) return false;
        entries[key] = next;
        return true;
      });
      return { status: 'done', apply: out ? (d) => out.changes.forEach((c) => c(d)) : undefined };
    }
    removal = true;
  }
  const outcomes: { projectId: string; out: ProjectOutcome | null; isNew: boolean }[] = [];
  if (newProject && !removal && event) {
    const summary = eventSummary(event);
    const out = await intoProject(ctx, newProject, EVENT_LINKS_FILE, 'events', (entries) => {
      const e = entries[key];
      if (data.refresh) {
        if (!e || e.removed) return false;
        const next = { ...e, ...summary };
        if (sameJson(next, e)) return false;
        entries[key] = { ...next, ...mark };
        return true;
      }
      if (data.heal && e) return false;
      if (e && !e.removed && e.by === state.me && sameJson(without(e, 'at'), without({ ...mark, ...summary }, 'at'))) return false;
      entries[key] = { ...mark, ...summary };
      return true;
    });
    outcomes.push({ projectId: newProject, out, isNew: true });
  }
  const from = removal ? oldProject ?? (data.gone ? (event?.projectId ?? null) : null) : oldProject;
  if (from && from !== newProject) {
    const out = await intoProject(ctx, from, EVENT_LINKS_FILE, 'events', (entries) => {
      const e = entries[key];
      if (!e || e.removed || (typeof e.at === 'string' && e.at > (mark.at as string))) return false;
      entries[key] = { ...mark, removed: true };
      return true;
    });
    outcomes.push({ projectId: from, out, isNew: false });
  }
  const failedNew = outcomes.find((o) => o.isNew && o.out?.text);
  const failedOld = outcomes.find((o) => !o.isNew && o.out?.text);
  const apply: StateChange = (draft) => {
    for (const o of outcomes) o.out?.changes.forEach((c) => c(draft));
    const ev = draft.events.find((e) => e.id === entry.ref);
    if (!ev) return;
    if (failedNew) ev.linkError = { projectId: failedNew.projectId, text: failedNew.out!.text, at: new Date().toISOString(), ...(failedNew.out!.local ? { local: true } : {}) };
    else delete ev.linkError;
  };
  if (failedNew && !failedNew.out!.local) return { status: 'failed', text: failedNew.out!.text, apply };
  return { status: 'done', apply, ...(failedOld ? { log: failedOld.out!.text } : {}) };
};

const toIso = (dateTime: string | undefined) => (dateTime ? new Date(/[zZ]|[+-]\d\d:\d\d$/.test(dateTime) ? dateTime : `${dateTime}Z`).toISOString() : undefined);

// ---------------------------------------------------------------- "mailLink.set"

const mailLinkPush: PushHandler = async (entry, ctx): Promise<PushResult> => {
  const state = ctx.state;
  const data = (entry.data ?? {}) as { restore?: string; heal?: boolean; convs?: string[] };
  if (data.restore) {
    const known = ((state.mailLinks ?? {}) as unknown as Record<string, { entries?: Entries }>)[data.restore]?.entries ?? {};
    const out = await intoProject(ctx, data.restore, MAIL_LINKS_FILE, 'mails', (entries) => {
      let changed = false;
      for (const [k, e] of Object.entries(known)) {
        if (k in entries) continue;
        entries[k] = e as unknown as Obj;
        changed = true;
      }
      return changed;
    });
    if (!out) return { status: 'done' };
    return { status: out.text ? 'failed' : 'done', text: out.text, apply: (d) => out.changes.forEach((c) => c(d)) };
  }
  const convs = new Set(data.convs?.length ? data.convs : [entry.ref]);
  const myBoxes = new Set(state.mailboxes.filter((b) => b.kind === 'personal' && (!b.ownerId || b.ownerId === state.me)).map((b) => b.id));
  const mails = state.mails.filter((m) => convs.has(m.conversationId) && !m.isDraft && !m.shared);
  const ids = [...new Set(mails.filter((m) => myBoxes.has(m.mailboxId) && m.internetMessageId).map((m) => m.internetMessageId!))];
  if (!ids.length) {
    if (mails.some((m) => m.graph && !m.internetMessageId)) return ctx.defer(t('sync.teamMailLinks'));
    return { status: 'done' };
  }
  const mark = stamp(state, entry);
  const newProject = ((entry.fields ?? {}) as { projectId?: string | null }).projectId ?? null;
  const oldProject = ((entry.base ?? {}) as { projectId?: string | null }).projectId ?? null;
  const outcomes: { out: ProjectOutcome | null; isNew: boolean; projectId: string }[] = [];
  if (newProject) {
    const out = await intoProject(ctx, newProject, MAIL_LINKS_FILE, 'mails', (entries) => {
      let changed = false;
      for (const id of ids) {
        const e = entries[id];
        if (e && (data.heal || !e.removed)) continue;
        const first = (e?.firstBy ?? e?.by) as string | undefined;
        entries[id] = { ...mark, ...(first && first !== state.me ? { firstBy: first } : {}) };
        changed = true;
      }
      return changed;
    });
    outcomes.push({ out, isNew: true, projectId: newProject });
  }
  if (oldProject && oldProject !== newProject) {
    const out = await intoProject(ctx, oldProject, MAIL_LINKS_FILE, 'mails', (entries) => {
      let changed = false;
      for (const id of ids) {
        const e = entries[id];
        if (!e || e.removed || (typeof e.at === 'string' && e.at > (mark.at as string))) continue;
        entries[id] = { ...mark, removed: true, ...(e.firstBy ? { firstBy: e.firstBy } : {}) };
        changed = true;
      }
      return changed;
    });
    outcomes.push({ out, isNew: false, projectId: oldProject });
  }
  const failedNew = outcomes.find((o) => o.isNew && o.out?.text);
  const apply: StateChange = (draft) => {
    for (const o of outcomes) o.out?.changes.forEach((c) => c(draft));
    for (const m of draft.mails) {
      if (!convs.has(m.conversationId) || m.isDraft || m.shared) continue;
      if (failedNew) m.linkError = { projectId: failedNew.projectId, text: failedNew.out!.text, at: new Date().toISOString(), ...(failedNew.out!.local ? { local: true } : {}) };
      else delete m.linkError;
    }
  };
  if (failedNew && !failedNew.out!.local) return { status: 'failed', text: failedNew.out!.text, apply };
  return { status: 'done', apply };
};

/** Installs the link files' push handlers; answers their removal. */
export function registerLinkHandlers(): () => void {
  const off = [registerPushHandler('eventLink.set', eventLinkPush), registerPushHandler('mailLink.set', mailLinkPush)];
  return () => off.forEach((f) => f());
}
