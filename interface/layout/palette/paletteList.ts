// The palette's list for one text: the location entry, the commands, the
// state hits by kind, and for an empty text the recent projects and files.
// There is no score: groups come in a fixed order and each keeps the order
// its source delivered.
import type { AppState } from '../../state/core/records';
import { formatWhen, searchWords, matchesWords } from '../../state/core/format';
import { projectTitle } from '../../state/domain/naming/naming';
import { timeClockOn } from '../../state/domain/tasks/timeclock';
import { tabOffered } from '../viewTable';
import { t } from '../../shell/lang';
import type { RecentFile } from '../../shell/recent';
import type { RoutePart } from '../../shell/navigation';
import { searchSteps, type HitKind, type StateHit } from '../../state/domain/search/stateSearch';
import { isLocationText } from './location';

export const CAP = 8;
export const CHIP_CAP = 40;
export const RECENT_LIMIT = 5;
export const EMPTY_EXTRA = 12;

export type EntryIcon = 'project' | 'task' | 'mail' | 'file' | 'folder' | 'content' | 'contact' | 'person' | 'note' | 'event' | 'command' | 'location' | 'thread';

export interface PaletteEntry {
  id: string;
  group: string;
  icon: EntryIcon;
  title: string;
  hint?: string;
  kind?: HitKind;
  projectId?: string | null;
  /** The state tree's node of a file result, when known. */
  nodeId?: string;
  run: () => void;
}

/** What choosing an entry may do; the palette hands in the page's own, tests their spies. */
export interface PaletteActions {
  openProject(id: string): void;
  navigate(route: RoutePart): void;
  openDialog(request: { type: string; [k: string]: unknown }): void;
  /** Whether a dialog type is there to open; commands that open a missing one are not offered. */
  hasDialog(type: string): boolean;
  clockIn(): void;
  openShortcutHelp(): void;
  openRecentFile(record: RecentFile): void;
  noteFileOpen(nodeId: string): void;
  openLocation(text: string): void;
  shortcutLabel(text: string): string;
}

/** What a pasted location resolved to (the files view answers; without it nothing resolves). */
export type Located = { kind: 'project'; projectId: string } | { kind: 'root'; label: string } | { kind: 'outside' } | { kind: 'share' } | null;

export interface ListInput {
  state: AppState;
  text: string;
  /** The kind chip of the phone form. */
  kind?: HitKind | null;
  /** The phone's "this project" chip: the route's project id, or null when off. */
  onlyProject?: string | null;
  recentProjectIds: readonly string[];
  recentFiles: readonly RecentFile[];
  actions: PaletteActions;
  locate?: (text: string) => Located;
  now?: Date;
}

/** The tab a hit of each kind opens. */
export const KIND_TAB: Record<HitKind, string> = {
  project: 'files',
  task: 'tasks',
  mail: 'mail',
  file: 'files',
  contact: 'contacts',
  person: 'people',
  note: 'notes',
  event: 'calendar',
};

export const KIND_GROUP: Record<HitKind, string> = {
  project: 'common.projects',
  task: 'common.tasks',
  mail: 'shell.emails',
  file: 'common.files',
  contact: 'common.contacts',
  person: 'common.employees',
  note: 'common.notes',
  event: 'common.events',
};

interface Command {
  id: string;
  title: string;
  shown: (s: AppState, a: PaletteActions) => boolean;
  hint?: (a: PaletteActions) => string;
  run: (a: PaletteActions) => void;
}

const COMMANDS: readonly Command[] = [
  { id: 'a-cset', title: 'common.companySettings', shown: (_s, a) => a.hasDialog('company-setup'), run: (a) => a.openDialog({ type: 'company-setup' }) },
  { id: 'a-pset', title: 'common.mySettings', shown: (_s, a) => a.hasDialog('personal-setup'), run: (a) => a.openDialog({ type: 'personal-setup' }) },
  { id: 'a-new', title: 'common.newProject', shown: () => true, run: (a) => a.openDialog({ type: 'new-project' }) },
  { id: 'a-in', title: 'shell.clockIn', shown: (s) => timeClockOn(s), run: (a) => a.clockIn() },
  { id: 'a-mail', title: 'common.inbox', shown: (s) => tabOffered(s, 'mail'), run: (a) => a.navigate({ scope: 'personal', projectId: null, tab: 'mail', item: null }) },
  { id: 'a-cal', title: 'shell.myCalendar', shown: (s) => tabOffered(s, 'calendar'), run: (a) => a.navigate({ scope: 'personal', projectId: null, tab: 'calendar', item: null }) },
  { id: 'a-keys', title: 'shell.keyboardShortcuts', shown: () => true, hint: (a) => a.shortcutLabel('Mod /'), run: (a) => a.openShortcutHelp() },
];

function stripQuotes(text: string): string {
  const s = text.trim();
  return s.length >= 2 && s.startsWith('"') && s.endsWith('"') ? s.slice(1, -1).trim() : s;
}

/** The entry that opens a pasted path or address, or null. */
export function locationEntry(input: ListInput): PaletteEntry | null {
  const text = stripQuotes(input.text);
  if (!text || /[\r\n]/.test(text)) return null;
  const accepted = isLocationText(text);
  if (!accepted && text.split(/[\\/›]+/).filter((p) => p.trim()).length < 2) return null;
  if (!accepted && !/[\\/›]/.test(text)) return null;
  const found = input.locate?.(text) ?? null;
  if (found?.kind === 'outside' || found?.kind === 'share' || (!accepted && !found)) return null;
  let hint: string | undefined;
  if (found?.kind === 'project') {
    const p = input.state.projects.find((x) => x.id === found.projectId);
    hint = p ? projectTitle(p) : undefined;
  } else if (found?.kind === 'root') hint = found.label;
  return {
    id: 'locate',
    group: t('locate.group'),
    icon: 'location',
    title: t('locate.openPath', { path: text }),
    hint,
    projectId: found?.kind === 'project' ? found.projectId : null,
    run: () => input.actions.openLocation(text),
  };
}

function hitEntry(input: ListInput, hit: StateHit): PaletteEntry {
  const a = input.actions;
  const tab = KIND_TAB[hit.kind];
  const go = () =>
    hit.projectId
      ? a.navigate({ projectId: hit.projectId, tab, item: hit.id })
      : a.navigate({ scope: hit.scope ?? 'personal', projectId: null, tab, item: hit.id });
  const base = { id: hit.id, group: t(KIND_GROUP[hit.kind]), title: hit.title, kind: hit.kind, projectId: hit.projectId };
  switch (hit.kind) {
    case 'project':
      return { ...base, icon: 'project', hint: hit.hint, run: () => a.openProject(hit.id) };
    case 'mail':
      return { ...base, icon: 'mail', hint: [hit.hint, hit.at ? formatWhen(hit.at, input.now) : ''].filter(Boolean).join(' · '), run: go };
    case 'file':
      return {
        ...base, icon: hit.folder ? 'folder' : 'file', hint: hit.hint, nodeId: hit.id,
        run: () => {
          a.noteFileOpen(hit.id);
          go();
        },
      };
    case 'contact':
      return { ...base, icon: 'contact', hint: hit.hint, run: () => a.navigate({ scope: 'personal', projectId: null, tab: 'contacts', item: hit.id }) };
    case 'person':
      return { ...base, icon: 'person', hint: hit.hint, run: () => a.navigate({ scope: 'company', projectId: null, tab: 'people', item: hit.id }) };
    case 'event':
      return { ...base, icon: 'event', hint: hit.at ? formatWhen(hit.at, input.now) : '', run: () => a.navigate({ scope: 'personal', projectId: null, tab: 'calendar', item: hit.id }) };
    default:
      return { ...base, icon: hit.kind, hint: hit.hint, run: go };
  }
}

function recentEntries(input: ListInput): PaletteEntry[] {
  const { state, actions: a } = input;
  const projects = new Map(state.projects.map((p) => [p.id, p]));
  const out: PaletteEntry[] = [];
  for (const id of input.recentProjectIds) {
    if (out.length >= RECENT_LIMIT) break;
    const p = projects.get(id);
    if (!p || p.archived) continue;
    out.push({ id: `recent:${p.id}`, group: t('projektwahl.recentProjects'), icon: 'project', title: projectTitle(p), hint: p.number, kind: 'project', projectId: p.id, run: () => a.openProject(p.id) });
  }
  if (!tabOffered(state, 'files')) return out;
  const nodes = new Map(state.files.map((f) => [f.id, f]));
  const roots = new Map(state.fileRoots.map((r) => [r.id, r]));
  let files = 0;
  for (const rec of input.recentFiles) {
    if (files >= RECENT_LIMIT) break;
    const node = nodes.get(rec.id);
    if (node?.trashedAt || (!node && !rec.rel)) continue;
    if (rec.projectId && !projects.has(rec.projectId)) continue;
    const parent = node?.parentId ? nodes.get(node.parentId)?.name : rec.rel.split('/').slice(-2, -1)[0];
    const project = rec.projectId ? projects.get(rec.projectId) : undefined;
    const root = roots.get(rec.rootId);
    const where = project ? projectTitle(project) : root?.label;
    out.push({
      id: `recent:${rec.id}`, group: t('projektwahl.recentFiles'), icon: 'file', title: node?.name ?? rec.name,
      hint: [where, parent].filter(Boolean).join(' › '), kind: 'file', projectId: rec.projectId ?? null, nodeId: node?.id, run: () => a.openRecentFile(rec),
    });
    files++;
  }
  return out;
}

/** The whole list for a text, with the kind cap of the form (8, 40 with a chip on). */
export function paletteList(input: ListInput): PaletteEntry[] {
  const steps = paletteSteps(input);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

/** The same list in steps that pause now and then (see `searchSteps`). */
export function* paletteSteps(input: ListInput): Generator<void, PaletteEntry[]> {
  const chip = Boolean(input.kind) || Boolean(input.onlyProject);
  const cap = chip ? CHIP_CAP : CAP;
  const { state, actions } = input;
  const words = searchWords(input.text);
  const hasWords = words.join('') !== '';
  const list: PaletteEntry[] = [];
  const located = locationEntry(input);
  if (located) list.push(located);

  const commands: PaletteEntry[] = COMMANDS.filter((c) => c.shown(state, input.actions))
    .map((c) => ({ c, title: t(c.title) }))
    .filter(({ title }) => !hasWords || matchesWords(words, title))
    .map(({ c, title }) => ({ id: c.id, group: t('shell.commands'), icon: 'command' as const, title, hint: c.hint?.(actions), run: () => c.run(actions) }));

  const found = yield* searchSteps(state, input.text, hasWords ? { limit: 8 * cap, perKind: cap } : { limit: cap > 8 ? 60 : 12 });
  const hits = found
    .filter((h) => tabOffered(state, KIND_TAB[h.kind]))
    .map((h) => hitEntry(input, h));

  if (hasWords) list.push(...commands, ...hits);
  else {
    const recent = recentEntries(input);
    const rest = [...commands, ...(recent.some((e) => e.kind === 'project') ? [] : hits)];
    list.push(...[...recent, ...rest].slice(0, recent.length + EMPTY_EXTRA));
  }
  if (!chip) return list;
  return list.filter((e) => e.kind && (!input.kind || e.kind === input.kind) && (!input.onlyProject || e.projectId === input.onlyProject));
}

/** File results arrive later: names go after the list's last file, contents at the end; nodes already listed are dropped. */
export function withFileResults(list: readonly PaletteEntry[], names: readonly PaletteEntry[], contents: readonly PaletteEntry[]): PaletteEntry[] {
  const listed = new Set(list.filter((e) => e.kind === 'file' && e.nodeId).map((e) => e.nodeId));
  const fresh = (e: PaletteEntry) => !e.nodeId || !listed.has(e.nodeId);
  const filesGroup = t('common.files');
  let at = -1;
  list.forEach((e, i) => {
    if (e.group === filesGroup) at = i;
  });
  const out = [...list];
  const add = names.filter(fresh);
  if (at < 0) out.push(...add);
  else out.splice(at + 1, 0, ...add);
  out.push(...contents.filter(fresh));
  return out;
}
