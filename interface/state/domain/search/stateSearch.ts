// One search over the records of the state tree, kind by kind, for the
// palette and the search entry. Records are immutable between changes, so the
// folded text of each one is kept per record object, and each list keeps one
// combined text of all its records with their start offsets: the longest word
// of the query is found with one text search per hit, the record by a binary
// search over the offsets, instead of testing every record. Warming fills
// both in small idle slices before the first query.
import type { AppState, CalendarEvent, Contact, FileNode, Mail, Page, PageBlock, Person, Project, Task } from '../../core/records';
import { foldText, searchWords } from '../../core/format';
import { projectOrder, projectTitle } from '../naming/naming';
import { moduleOn } from '../setup/setup';
import { indexFiles } from '../files/fileLookups';
import { sectionPending } from '../../core/indexes';

export type HitKind = 'project' | 'task' | 'mail' | 'file' | 'contact' | 'person' | 'note' | 'event';

export const HIT_KINDS: readonly HitKind[] = ['project', 'task', 'mail', 'file', 'contact', 'person', 'note', 'event'];

export interface StateHit {
  kind: HitKind;
  id: string;
  title: string;
  hint: string;
  projectId: string | null;
  scope: 'personal' | 'company' | null;
  /** The mail's date or the event's start. */
  at: string | null;
  /** A file hit that is a folder. */
  folder: boolean;
}

export interface SearchOptions {
  limit?: number;
  perKind?: number;
  kinds?: readonly HitKind[];
}

const folded = new WeakMap<object, string>();

function hay(record: object, texts: () => (string | null | undefined)[]): string {
  let text = folded.get(record);
  if (text === undefined) {
    // NUL between the fields, so that no word is found across two of them.
    text = foldText(texts().filter(Boolean).join('\u0000'));
    folded.set(record, text);
  }
  return text;
}

function blockTexts(blocks: readonly PageBlock[], out: string[]): string[] {
  for (const b of blocks) {
    if (b.text) out.push(b.text);
    if (b.children?.length) blockTexts(b.children, out);
  }
  return out;
}

const taskText = (t: Task) => hay(t, () => [t.title, t.notes]);
const mailText = (m: Mail) => hay(m, () => [m.subject, m.from.name, m.body]);
const fileText = (f: FileNode) => hay(f, () => [f.name]);
const contactText = (c: Contact) => hay(c, () => [c.name, c.organization, c.address, ...c.emails]);
const personText = (p: Person) => hay(p, () => [p.name, p.title]);
const pageText = (p: Page) => hay(p, () => [p.title, ...blockTexts(p.blocks, [])]);
const eventText = (e: CalendarEvent) => hay(e, () => [e.title, e.location]);
const projectText = (p: Project) => hay(p, () => [projectTitle(p), p.number]);

interface Combined {
  text: string;
  /** The offset in `text` where each record's folded text starts. */
  starts: number[];
}

const combinedTexts = new WeakMap<readonly object[], Combined>();

/** The list's combined text, built in steps (a pause every few hundred records) and kept per list. */
function* combinedSteps<T extends object>(list: readonly T[], text: (r: T) => string): Generator<void, Combined> {
  const kept = combinedTexts.get(list);
  if (kept) return kept;
  const parts: string[] = new Array(list.length);
  const starts: number[] = new Array(list.length);
  let at = 0;
  for (let i = 0; i < list.length; i++) {
    if (i % (STRIDE * 4) === STRIDE * 4 - 1) yield;
    const t = text(list[i]);
    parts[i] = t;
    starts[i] = at;
    at += t.length + 1;
  }
  const made = { text: parts.join('\u0000'), starts };
  combinedTexts.set(list, made);
  return made;
}

/** The index of the record whose text holds the offset: the last start at or before it. */
function recordAt(starts: readonly number[], offset: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The mails that count as mine: those in my mailboxes, and team-shared mails that are no copies of mine. */
const mailLists = new WeakMap<readonly Mail[], { me: string; boxes: AppState['mailboxes']; list: Mail[] }>();

function myMails(state: AppState): Mail[] {
  const kept = mailLists.get(state.mails);
  if (kept && kept.me === state.me && kept.boxes === state.mailboxes) return kept.list;
  const list = collectMyMails(state);
  mailLists.set(state.mails, { me: state.me, boxes: state.mailboxes, list });
  return list;
}

function collectMyMails(state: AppState): Mail[] {
  const mine = new Set(state.mailboxes.filter((b) => b.kind === 'shared' || !b.ownerId || b.ownerId === state.me).map((b) => b.id));
  const own: Mail[] = [];
  const ownIds = new Set<string>();
  const shared: Mail[] = [];
  for (const m of state.mails) {
    if (m.shared) shared.push(m);
    else if (mine.has(m.mailboxId)) {
      own.push(m);
      ownIds.add(m.id);
      if (m.internetMessageId) ownIds.add(m.internetMessageId);
    }
  }
  if (!shared.length) return own;
  const list: Mail[] = [];
  for (const m of state.mails) {
    if (!m.shared) {
      if (mine.has(m.mailboxId)) list.push(m);
    } else if (!ownIds.has(m.shared.sourceMailId) && !(m.internetMessageId && ownIds.has(m.internetMessageId))) list.push(m);
  }
  return list;
}

interface Ctx {
  state: AppState;
  projects: Map<string, Project>;
  roots: Map<string, AppState['fileRoots'][number]>;
}

function projectName(ctx: Ctx, id: string | null | undefined): string {
  const p = id ? ctx.projects.get(id) : undefined;
  return p ? projectTitle(p) : '';
}

function fileHit(ctx: Ctx, f: FileNode): StateHit {
  const root = ctx.roots.get(f.rootId);
  const projectId = root?.kind === 'project' ? (root.projectId ?? null) : null;
  return {
    kind: 'file',
    id: f.id,
    title: f.name,
    hint: projectId ? projectName(ctx, projectId) : (root?.label ?? ''),
    projectId,
    scope: projectId ? null : root?.kind === 'company' ? 'company' : 'personal',
    at: f.modifiedAt ?? null,
    folder: f.kind === 'folder',
  };
}

function trashed(node: (id: string) => FileNode | undefined, f: FileNode): boolean {
  const seen = new Set<string>();
  for (let n: FileNode | undefined = f; n && !seen.has(n.id); n = n.parentId ? node(n.parentId) : undefined) {
    if (n.trashedAt) return true;
    seen.add(n.id);
  }
  return false;
}

/** Records looked at between two chances to pause. */
const STRIDE = 64;

/**
 * Hits in the kind order project, task, mail, file, contact, person, note,
 * event. Without words only projects (archived ones too), cut to the limit.
 */
export function searchState(state: AppState, query: string, options: SearchOptions = {}): StateHit[] {
  const steps = searchSteps(state, query, options);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

/**
 * The same search as steps: it yields every few hundred records, so that a
 * caller can spread a search over the large set across several short tasks.
 */
export function* searchSteps(state: AppState, query: string, options: SearchOptions = {}): Generator<void, StateHit[]> {
  const limit = options.limit ?? 60;
  const perKind = options.perKind ?? limit;
  const kinds = new Set(options.kinds ?? HIT_KINDS);
  const words = searchWords(query);
  const ctx: Ctx = {
    state,
    projects: new Map(state.projects.map((p) => [p.id, p])),
    roots: new Map(state.fileRoots.map((r) => [r.id, r])),
  };
  const hits: StateHit[] = [];
  const matches = (text: string) => words.every((w) => text.includes(w));

  if (kinds.has('project')) {
    const found = (words.length ? state.projects.filter((p) => matches(projectText(p))) : [...state.projects]).sort(projectOrder);
    const cap = words.length ? Math.min(perKind, limit) : limit;
    for (const p of found.slice(0, cap))
      hits.push({ kind: 'project', id: p.id, title: projectTitle(p), hint: p.number, projectId: p.id, scope: null, at: null, folder: false });
  }
  if (!words.length) return hits;

  // The longest word is the probe: the rarest to find in the combined text, the others are checked per record.
  const probe = words.reduce((a, b) => (b.length > a.length ? b : a), '');

  // Walks one kind's records that hold the probe, in tree order, and stops at the kind's cap or the overall limit.
  function* take<T extends object>(kind: HitKind, list: readonly T[], text: (r: T) => string, keep: (r: T) => boolean, hit: (r: T) => StateHit): Generator<void, void> {
    if (!kinds.has(kind) || hits.length >= limit || !list.length) return;
    const all = yield* combinedSteps(list, text);
    let n = 0;
    let seen = 0;
    let from = 0;
    while (n < perKind && hits.length < limit) {
      const at = all.text.indexOf(probe, from);
      if (at < 0) break;
      const i = recordAt(all.starts, at);
      from = i + 1 < all.starts.length ? all.starts[i + 1] : all.text.length;
      if (++seen % STRIDE === 0) yield;
      const r = list[i];
      // The words first: a file's trash test walks its folders.
      if ((words.length > 1 && !matches(text(r))) || !keep(r)) continue;
      hits.push(hit(r));
      n++;
    }
  }

  if (moduleOn(state, 'tasks'))
    yield* take('task', state.tasks, taskText, (t) => !t.deleted, (t) => ({
      kind: 'task', id: t.id, title: t.title, hint: projectName(ctx, t.projectId), projectId: t.projectId, scope: null, at: t.due ?? null, folder: false,
    }));
  if (kinds.has('mail') && hits.length < limit)
    yield* take('mail', myMails(state), mailText, () => true, (m) => {
      const projectId = m.shared?.projectId ?? state.conversations[m.conversationId] ?? null;
      return { kind: 'mail', id: m.id, title: m.subject, hint: m.from.name || m.from.email, projectId, scope: projectId ? null : 'personal', at: m.date, folder: false };
    });
  if (kinds.has('file') && hits.length < limit) {
    // The committed tree's file index answers parents at once; a map of every node, built in one go,
    // stood for a long task of its own on a large disk.
    const ix = indexFiles(state);
    let byId: Map<string, FileNode> | null = null;
    const node = ix ? (id: string) => ix.node(id) : (id: string) => (byId ??= new Map(state.files.map((f) => [f.id, f]))).get(id);
    yield* take('file', state.files, fileText, (f) => !trashed(node, f), (f) => fileHit(ctx, f));
  }
  yield* take('contact', state.contacts, contactText, () => true, (c) => ({
    kind: 'contact', id: c.id, title: c.name, hint: c.organization ?? c.emails[0] ?? '', projectId: c.projectIds[0] ?? null, scope: c.ownerId ? 'personal' : 'company', at: null, folder: false,
  }));
  yield* take('person', state.people, personText, () => true, (p) => ({
    kind: 'person', id: p.id, title: p.name, hint: p.title, projectId: null, scope: 'company', at: null, folder: false,
  }));
  if (moduleOn(state, 'notes') && kinds.has('note') && hits.length < limit) {
    const sections = new Map(state.sections.map((s) => [s.id, s]));
    const books = new Map(state.notebooks.map((b) => [b.id, b]));
    const bookOf = (p: Page) => books.get(sections.get(p.sectionId)?.notebookId ?? '');
    yield* take('note', state.pages, pageText, () => true, (p) => {
      const book = bookOf(p);
      const projectId = book?.scope === 'project' ? (book.projectId ?? null) : null;
      return {
        kind: 'note', id: p.id, title: p.title, hint: projectId ? projectName(ctx, projectId) : (book?.name ?? ''), projectId,
        scope: projectId ? null : book?.scope === 'company' ? 'company' : 'personal', at: p.updatedAt, folder: false,
      };
    });
  }
  yield* take('event', state.events, eventText, (e) => e.ownerId === state.me, (e) => ({
    kind: 'event', id: e.id, title: e.title, hint: '', projectId: e.projectId ?? null, scope: 'personal', at: e.start, folder: false,
  }));
  return hits;
}

let warming = 0;

/**
 * Folds the searchable texts of the tree ahead of the first query, in slices
 * of 8 ms between idle periods. A newer warm-up makes an older one stop.
 */
export function warmSearch(state: AppState, stale: () => boolean = () => false): Promise<void> {
  const run = ++warming;
  // What the first query would otherwise build in one go: my mails, and the file index it asks
  // for parents. A stored list still coming in is left to the run once it is in: reading it here
  // parsed all of it in one long task.
  const first: (() => unknown)[] = [];
  if (!sectionPending(state, 'mails')) first.push(() => myMails(state));
  if (!sectionPending(state, 'files')) first.push(() => indexFiles(state));
  const folds: [keyof AppState, (r: never) => string][] = [
    ['projects', projectText as (r: never) => string],
    ['tasks', taskText as (r: never) => string],
    ['mails', mailText as (r: never) => string],
    ['files', fileText as (r: never) => string],
    ['contacts', contactText as (r: never) => string],
    ['people', personText as (r: never) => string],
    ['pages', pageText as (r: never) => string],
    ['events', eventText as (r: never) => string],
  ];
  const lists = folds.filter(([key]) => !sectionPending(state, key)).map(([key, fold]): [readonly object[], (r: never) => string] => [state[key] as readonly object[], fold]);
  let list = 0;
  let at = 0;
  // Then the combined text of each list, as the first query would build it.
  let combining: Generator<void, Combined> | null = null;
  let combined = 0;
  // Mails are searched in the list of mine, taken when its turn comes (it was made in a slice above).
  const combineLists: (() => [readonly object[], (r: never) => string])[] = lists
    .slice(1)
    .map(([records, fold]) => (): [readonly object[], (r: never) => string] => (records === state.mails ? [myMails(state), mailText as (r: never) => string] : [records, fold]));
  const idle: (cb: () => void) => void =
    typeof requestIdleCallback === 'function' ? (cb) => requestIdleCallback(cb, { timeout: 1000 }) : (cb) => setTimeout(cb, 16);
  return new Promise((resolve) => {
    const slice = () => {
      if (run !== warming || stale()) return resolve();
      const end = performance.now() + 8;
      while (first.length) {
        first.shift()!();
        if (performance.now() > end) return idle(slice);
      }
      while (list < lists.length) {
        const [records, fold] = lists[list];
        if (at >= records.length) {
          list++;
          at = 0;
          continue;
        }
        fold(records[at++] as never);
        if ((at & 63) === 0 && performance.now() > end) return idle(slice);
      }
      while (combined < combineLists.length) {
        const [records, fold] = combineLists[combined]();
        combining ??= combinedSteps(records as readonly object[], fold as (r: object) => string);
        if (combining.next().done) {
          combining = null;
          combined++;
        }
        if (performance.now() > end) return idle(slice);
      }
      resolve();
    };
    idle(slice);
  });
}

/** Runs steps in tasks of about `budgetMs` each until they finish or are cancelled. */
export function runSliced<T>(steps: Generator<void, T>, budgetMs = 8): { done: Promise<T>; cancel: () => void } {
  let cancelled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const done = new Promise<T>((resolve, reject) => {
    const slice = () => {
      if (cancelled) return;
      const end = performance.now() + budgetMs;
      try {
        for (;;) {
          const r = steps.next();
          if (r.done) return resolve(r.value);
          if (performance.now() >= end) break;
        }
      } catch (e) {
        return reject(e);
      }
      timer = setTimeout(slice, 0);
    };
    slice();
  });
  return {
    done,
    cancel: () => {
      cancelled = true;
      clearTimeout(timer);
    },
  };
}
