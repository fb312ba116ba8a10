// Which project something probably belongs to: for a mail conversation from
// its counterpart's roles, contacts and earlier filed mails; for the moment
// from the running time tracking or a meeting that is on now. Also the
// search ranking of the project picker.
import type { AppState, Mail, Project } from '../../core/records';
import { foldText, searchWords } from '../../core/format';
import { conversationProject } from '../mail/mailBasics';
import { openActivity } from '../tasks/timeclock';

export type Reason = { kind: 'role'; name: string; role: string } | { kind: 'contact'; name: string } | { kind: 'history'; name: string; count: number };

export interface MailSuggestion {
  projectId: string;
  reasons: Reason[];
}

export interface Suggestion {
  id: string;
  why: string;
}

type T = (key: string, vars?: Record<string, string | number>) => string;

const norm = (email: string | undefined) => (email ?? '').trim().toLowerCase();

interface MailMaps {
  /** conversation -> the counterpart's address and name */
  counterpart: Map<string, { email: string; name: string }>;
  /** sender address -> project id -> conversations filed there */
  history: Map<string, Map<string, Set<string>>>;
}

function buildMaps(state: AppState): MailMaps {
  const best = new Map<string, { key: string; email: string; name: string }>();
  const history = new Map<string, Map<string, Set<string>>>();
  for (const m of state.mails as Mail[]) {
    const incoming = m.direction === 'in';
    const who = incoming ? m.from : m.to[0];
    if (who) {
      const key = (incoming ? '1' : '0') + m.date;
      const had = best.get(m.conversationId);
      if (!had || key > had.key) best.set(m.conversationId, { key, email: norm(who.email), name: who.name ?? '' });
    }
    if (incoming) {
      const projectId = state.conversations[m.conversationId];
      if (projectId) {
        const sender = norm(m.from.email);
        let byProject = history.get(sender);
        if (!byProject) history.set(sender, (byProject = new Map()));
        let convs = byProject.get(projectId);
        if (!convs) byProject.set(projectId, (convs = new Set()));
        convs.add(m.conversationId);
      }
    }
  }
  const counterpart = new Map<string, { email: string; name: string }>();
  for (const [conv, v] of best) counterpart.set(conv, { email: v.email, name: v.name });
  return { counterpart, history };
}

const cache = new WeakMap<AppState, { maps: MailMaps; answers: Map<string, MailSuggestion | null> }>();

/** The project a conversation probably belongs to, with the reasons; nothing on a tie. */
export function mailSuggestion(state: AppState, conversationId: string): MailSuggestion | null {
  let entry = cache.get(state);
  if (!entry) cache.set(state, (entry = { maps: buildMaps(state), answers: new Map() }));
  const known = entry.answers.get(conversationId);
  if (known !== undefined) return known;
  const answer = suggestFor(state, entry.maps, conversationId);
  entry.answers.set(conversationId, answer);
  return answer;
}

function suggestFor(state: AppState, maps: MailMaps, conversationId: string): MailSuggestion | null {
  const who = maps.counterpart.get(conversationId);
  if (!who || !who.email) return null;
  const current = conversationProject(state, conversationId);
  const candidates = state.projects.filter((p) => !p.archived && p.id !== current);
  const contacts = state.contacts.filter((c) => c.emails.some((e) => norm(e) === who.email));
  const name = contacts[0]?.name || who.name || who.email;
  const contactIds = new Set(contacts.map((c) => c.id));
  const score = new Map<string, { points: number; reasons: Reason[] }>();
  const add = (p: Project, points: number, reason: Reason) => {
    const s = score.get(p.id) ?? { points: 0, reasons: [] };
    s.points += points;
    s.reasons.push(reason);
    score.set(p.id, s);
  };
  const byRole = new Set<string>();
  for (const p of candidates) {
    const role = p.roles.find((r) => r.kind !== 'person' && r.contactIds.some((id) => contactIds.has(id)));
    if (role) {
      byRole.add(p.id);
      add(p, 3, { kind: 'role', name, role: role.label });
    }
  }
  const listed = new Set(contacts.flatMap((c) => c.projectIds));
  for (const p of candidates) if (listed.has(p.id) && !byRole.has(p.id)) add(p, 2, { kind: 'contact', name });
  const earlier = maps.history.get(who.email);
  if (earlier) {
    for (const p of candidates) {
      const convs = earlier.get(p.id);
      const k = convs ? [...convs].filter((c) => c !== conversationId).length : 0;
      if (k > 0) add(p, Math.min(k, 3), { kind: 'history', name, count: k });
    }
  }
  let top: { id: string; points: number; reasons: Reason[] } | null = null;
  let tie = false;
  for (const [id, s] of score) {
    if (!top || s.points > top.points) {
      top = { id, ...s };
      tie = false;
    } else if (s.points === top.points) tie = true;
  }
  if (!top || tie) return null;
  return { projectId: top.id, reasons: top.reasons };
}

export function whyText(texts: readonly string[], t: T): string {
  return t('mobil.whyPrefix', { reasons: texts.join(', ') });
}

export function reasonsWhy(reasons: readonly Reason[], t: T): string {
  return whyText(
    reasons.map((r) =>
      r.kind === 'role' ? t('mobil.whyRole', { name: r.name, role: r.role }) : r.kind === 'contact' ? t('mobil.whyContact', { name: r.name }) : t('mobil.whyHistory', { name: r.name, count: r.count }),
    ),
    t,
  );
}

/** From the running time tracking, else from a meeting of mine that is on now. */
export function contextSuggestion(state: AppState, t: T, options: { skipActivity?: boolean; now?: number } = {}): Suggestion | null {
  const now = options.now ?? Date.now();
  const live = (id: string | undefined) => !!id && state.projects.some((p) => p.id === id && !p.archived);
  if (!options.skipActivity) {
    const running = openActivity(state);
    if (running && live(running.projectId)) return { id: running.projectId!, why: whyText([t('projektwahl.whyRunning')], t) };
  }
  const event = state.events.find(
    (e) => e.projectId && !e.allDay && e.ownerId === state.me && Date.parse(e.start) <= now && Date.parse(e.end) > now && live(e.projectId),
  );
  return event ? { id: event.projectId!, why: whyText([t('projektwahl.whyEventNow', { title: event.title })], t) } : null;
}

/** The folded words of the query all occur in the target's number and name. */
export function targetMatch(target: { label: string; code?: string }, query: string): boolean {
  const hay = foldText(`${target.code ?? ''} ${target.label}`);
  return searchWords(query).every((w) => hay.includes(w));
}

/** Search hits: words at the start of the name, the number or a name word first, then by recent use. */
export function rankHits(projects: readonly Project[], query: string, recentIds: readonly string[]): Project[] {
  const words = searchWords(query);
  if (!words.length) return [...projects];
  const scored: { p: Project; score: number; at: number }[] = [];
  projects.forEach((p, at) => {
    const name = foldText(p.name);
    const number = foldText(p.number ?? '');
    const hay = `${number} ${name}`;
    if (!words.every((w) => hay.includes(w))) return;
    const nameWords = p.name.split(' ').map((w) => foldText(w));
    const starts = words.some((w) => name.startsWith(w) || number.startsWith(w) || nameWords.some((nw) => nw.startsWith(w)));
    const recent = recentIds.indexOf(p.id);
    scored.push({ p, score: (starts ? 0 : 100) + (recent < 0 ? 50 : recent), at });
  });
  return scored.sort((a, b) => a.score - b.score || a.at - b.at).map((x) => x.p);
}

/** The (at most 4) live projects whose filed conversations hold the newest mails. */
export function projectsByRecentMail(state: AppState): string[] {
  const newest = new Map<string, string>();
  for (const m of state.mails) {
    const id = state.conversations[m.conversationId];
    if (id && (newest.get(id) ?? '') < m.date) newest.set(id, m.date);
  }
  const live = new Set(state.projects.filter((p) => !p.archived).map((p) => p.id));
  return [...newest]
    .filter(([id]) => live.has(id))
    .sort((a, b) => (a[1] < b[1] ? 1 : a[1] > b[1] ? -1 : 0))
    .slice(0, 4)
    .map(([id]) => id);
}
