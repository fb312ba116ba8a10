// The round's look at the project link files against the local state: a file that vanished
// while the state still holds its entries is put back, an assignment of mine the file lacks is
// written, an entry whose event changed in Outlook is updated, an entry of my event that is gone
// from my calendar is checked and removed, and a conversation the pull moved to another project
// is moved in the files too. The repairs become "eventLink.set" and "mailLink.set" entries, whose
// handlers only write what still differs, so a file that already agrees is never written.
import type { AppState, CalendarEvent, Project } from '../state/core/records';
import { eventSummary } from './linkWrite';
import type { QueueItem } from './queue';

type Obj = Record<string, unknown>;
interface LinksRecord {
  entries?: Record<string, Obj>;
  known?: boolean;
  lost?: boolean;
}

export interface EventLinkRepair {
  why: 'restore' | 'gone' | 'refresh' | 'heal';
  projectId: string;
  /** The event's link key (none for a restore). */
  key?: string;
  /** The event's id (none for a restore or a vanished event). */
  ref?: string;
}

export interface MailLinkRepair {
  why: 'heal' | 'restore' | 'move';
  conversationId?: string;
  /** The project now; null for a conversation the pull took out of its project. */
  projectId: string | null;
  from?: string | null;
}

/** The project has a folder in Microsoft 365. */
export const hasLinkFolder = (p: Project): boolean => {
  const extra = (p.graph?.extra ?? {}) as { driveId?: string; folderId?: string };
  return !!extra.driveId && !!extra.folderId;
};

/** I am the project's owner or member, or it has no members. */
export const inProject = (state: AppState, p: Project): boolean => !p.memberIds?.length || p.ownerId === state.me || p.memberIds.includes(state.me);

/** My projects whose link file of the kind was read, with what the state knows of it. */
function linkProjects(state: AppState, kind: 'eventLinks' | 'mailLinks'): { project: Project; record: LinksRecord }[] {
  const map = ((state as unknown as Obj)[kind] ?? {}) as Record<string, LinksRecord | undefined>;
  const out: { project: Project; record: LinksRecord }[] = [];
  for (const project of state.projects) {
    const record = map[project.id];
    if (!record?.known || !hasLinkFolder(project) || !inProject(state, project)) continue;
    out.push({ project, record });
  }
  return out;
}

const json = (v: unknown) => JSON.stringify(v ?? null);
const seriesOf = (key: string) => (key.includes('@') ? key.slice(0, key.lastIndexOf('@')) : undefined);

/** Whether a file entry's times meet the calendar window that the pull read. */
function inWindow(entry: Obj, window: { from: string; to: string }): boolean {
  const start = typeof entry.start === 'string' ? Date.parse(entry.start) : NaN;
  const end = typeof entry.end === 'string' ? Date.parse(entry.end) : start;
  if (!Number.isFinite(start)) return false;
  if (start > Date.parse(window.to)) return false;
  // A series goes on past its first occurrence.
  return !!entry.recurrence || end >= Date.parse(window.from);
}

/**
 * The repairs of the event link files of my projects. `window` is the calendar window the pull
 * read; without it (no calendar read) vanished events are not looked for.
 */
export function eventLinkCheck(state: AppState, options: { pending: ReadonlySet<string>; now: number; window?: { from: string; to: string } }): EventLinkRepair[] {
  const out: EventLinkRepair[] = [];
  const mine = state.events.filter((e) => e.ownerId === state.me && !(e as { linked?: unknown }).linked);
  const myKeys = new Set(mine.map((e) => e.linkKey).filter((k): k is string => !!k));
  for (const { project, record } of linkProjects(state, 'eventLinks')) {
    if (options.pending.has(`restore:${project.id}`)) continue;
    const entries = record.entries ?? {};
    if (record.lost && Object.keys(entries).length) {
      out.push({ why: 'restore', projectId: project.id });
      continue;
    }
    for (const e of mine) {
      if (e.projectId !== project.id || !e.linkKey || !e.graph || e.seriesId || options.pending.has(e.id)) continue;
      const entry = entries[e.linkKey];
      if (!entry) {
        out.push({ why: 'heal', projectId: project.id, key: e.linkKey, ref: e.id });
        continue;
      }
      if (entry.removed) continue;
      const summary = eventSummary(e as CalendarEvent & { organizer?: unknown });
      if (Object.entries(summary).some(([k, v]) => json(entry[k]) !== json(v))) out.push({ why: 'refresh', projectId: project.id, key: e.linkKey, ref: e.id });
    }
    if (!options.window) continue;
    for (const [key, entry] of Object.entries(entries)) {
      if (entry.removed || (entry.owner ?? entry.by) !== state.me) continue;
      const series = seriesOf(key);
      if (myKeys.has(key) || (series && myKeys.has(series)) || !inWindow(entry, options.window)) continue;
      out.push({ why: 'gone', projectId: project.id, key });
    }
  }
  return out;
}

/** The queue entries of the event link repairs. */
export function eventLinkItems(repairs: readonly EventLinkRepair[]): QueueItem[] {
  return repairs.map((r): QueueItem => {
    const p = r.projectId;
    switch (r.why) {
      case 'restore':
        return { key: `eventLink.set:restore:${p}`, kind: 'eventLink.set', ref: `restore:${p}`, fields: { projectId: p }, base: { projectId: p }, data: { restore: p } };
      case 'gone':
        return { key: `eventLink.set:gone:${p}:${r.key}`, kind: 'eventLink.set', ref: `restore:${p}`, fields: { projectId: null }, base: { projectId: p }, data: { key: r.key, gone: true, verify: true } };
      case 'refresh':
        return { key: `eventLink.set:${r.ref}:${p}`, kind: 'eventLink.set', ref: r.ref!, fields: { projectId: p }, base: { projectId: p }, data: { key: r.key, refresh: true } };
      default:
        return { key: `eventLink.set:${r.ref}`, kind: 'eventLink.set', ref: r.ref!, fields: { projectId: p }, base: { projectId: null }, data: { key: r.key, heal: true } };
    }
  });
}

/** The internet message ids of a conversation's mails in my mailboxes (not drafts, not shared). */
export function conversationMessageIds(state: AppState, conversationIds: Iterable<string>): Map<string, string[]> {
  const wanted = new Set(conversationIds);
  const myBoxes = new Set(state.mailboxes.filter((b) => b.kind === 'personal' && (!b.ownerId || b.ownerId === state.me)).map((b) => b.id));
  const out = new Map<string, string[]>();
  for (const m of state.mails) {
    if (!wanted.has(m.conversationId) || m.isDraft || m.shared || !m.internetMessageId || !myBoxes.has(m.mailboxId)) continue;
    const list = out.get(m.conversationId) ?? [];
    if (!list.includes(m.internetMessageId)) list.push(m.internetMessageId);
    out.set(m.conversationId, list);
  }
  return out;
}

/**
 * The repairs of the mail link files of my projects: lost files put back, conversations of a
 * project whose mails the file lacks, and the conversations the pull moved between projects.
 */
export function mailLinkCheck(state: AppState, options: { pending: ReadonlySet<string>; moved?: readonly { conversationId: string; from: string | null }[]; now: number }): MailLinkRepair[] {
  const out: MailLinkRepair[] = [];
  const moved = new Map((options.moved ?? []).filter((m) => !options.pending.has(m.conversationId)).map((m) => [m.conversationId, m.from]));
  const projects = linkProjects(state, 'mailLinks');
  const byProject = new Map<string, string[]>();
  for (const [conv, projectId] of Object.entries(state.conversations ?? {})) {
    if (!projectId || options.pending.has(conv) || moved.has(conv)) continue;
    byProject.set(projectId, [...(byProject.get(projectId) ?? []), conv]);
  }
  for (const { project, record } of projects) {
    if (options.pending.has(`restore:${project.id}`) || options.pending.has(`heal:${project.id}`)) continue;
    const entries = record.entries ?? {};
    if (record.lost && Object.keys(entries).length) {
      out.push({ why: 'restore', projectId: project.id });
      continue;
    }
    const convs = byProject.get(project.id) ?? [];
    if (!convs.length) continue;
    const ids = conversationMessageIds(state, convs);
    for (const conv of convs) {
      if ((ids.get(conv) ?? []).some((id) => !entries[id])) out.push({ why: 'heal', conversationId: conv, projectId: project.id });
    }
  }
  for (const [conv, from] of moved) {
    const to = state.conversations?.[conv] ?? null;
    if (to !== (from ?? null)) out.push({ why: 'move', conversationId: conv, projectId: to, from });
  }
  return out;
}

/** The queue entries of the mail link repairs: heals grouped per project. */
export function mailLinkItems(repairs: readonly MailLinkRepair[]): QueueItem[] {
  const items: QueueItem[] = [];
  const heals = new Map<string, string[]>();
  for (const r of repairs) {
    const p = r.projectId;
    if (r.why === 'heal' && p) heals.set(p, [...(heals.get(p) ?? []), r.conversationId!]);
    else if (r.why === 'restore' && p) items.push({ key: `mailLink.set:restore:${p}`, kind: 'mailLink.set', ref: `restore:${p}`, fields: { projectId: p }, base: { projectId: p }, data: { restore: p } });
    else if (r.why === 'move') items.push({ key: `mailLink.set:${r.conversationId}`, kind: 'mailLink.set', ref: r.conversationId!, fields: { projectId: p }, base: { projectId: r.from ?? null }, data: {} });
  }
  for (const [p, convs] of heals) items.push({ key: `mailLink.set:heal:${p}`, kind: 'mailLink.set', ref: `heal:${p}`, fields: { projectId: p }, base: { projectId: null }, data: { heal: true, convs } });
  return items;
}

/**
 * Assignments of the mail link files that my conversations do not have yet: a conversation
 * without project whose mails a live entry of exactly one project's file names. A conversation
 * that took a project from the files before and lost it since was unfiled here: it stays so.
 */
export function mailLinksToApply(state: AppState, conversationIds?: Iterable<string>): { conversationId: string; projectId: string }[] {
  const wanted = conversationIds ? new Set(conversationIds) : new Set(state.mails.map((m) => m.conversationId).filter(Boolean));
  const applied = (state.mailLinkApplied ?? {}) as Record<string, unknown>;
  for (const conv of [...wanted]) if (state.conversations?.[conv] || conv in applied) wanted.delete(conv);
  if (!wanted.size) return [];
  const ids = conversationMessageIds(state, wanted);
  const projects = linkProjects(state, 'mailLinks');
  const out: { conversationId: string; projectId: string }[] = [];
  for (const [conv, messageIds] of ids) {
    const claims = projects.filter(({ record }) => messageIds.some((id) => record.entries?.[id] && !record.entries[id].removed));
    if (claims.length === 1) out.push({ conversationId: conv, projectId: claims[0].project.id });
  }
  return out;
}

/** Gives the conversations their projects from the link files; answers the count. */
export function applyMailLinks(draft: AppState, links: readonly { conversationId: string; projectId: string }[]): number {
  let n = 0;
  for (const { conversationId, projectId } of links) {
    if (!draft.projects.some((p) => p.id === projectId)) continue;
    draft.conversations[conversationId] = projectId;
    (draft.mailLinkApplied ??= {})[conversationId] = projectId;
    n += 1;
  }
  return n;
}

/** The conversations whose project an apply changed: where each came from. */
export function movedConversations(before: AppState, after: AppState): { conversationId: string; from: string | null }[] {
  if (before.conversations === after.conversations) return [];
  const old = before.conversations ?? {};
  const now = after.conversations ?? {};
  const out: { conversationId: string; from: string | null }[] = [];
  for (const conv of new Set([...Object.keys(old), ...Object.keys(now)])) if ((old[conv] ?? null) !== (now[conv] ?? null)) out.push({ conversationId: conv, from: old[conv] ?? null });
  return out;
}
