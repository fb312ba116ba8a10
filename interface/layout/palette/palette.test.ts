// @vitest-environment jsdom
import '../../kit/testing/dom';
import { describe, expect, it, vi } from 'vitest';
import type { AppState } from '../../state/core/records';
import { baseTree, bucket, mail, project, task } from '../../state/domain/shared/testTree';
import { preloadMessages, setLanguage } from '../../shell/lang';
import { registerLayoutMessages } from '../messages';
import { globalKeyAction } from '../keys';
import { paletteList, withFileResults, type ListInput, type PaletteActions, type PaletteEntry } from './paletteList';
import { searchState } from '../../state/domain/search/stateSearch';
import { registerCommitted } from '../../state/core/indexes';
import { registerView } from '../viewTable';

registerLayoutMessages();
await preloadMessages();

// Every tab's view is there unless a test takes one away.
const VIEW_TABS = ['projects', 'files', 'mail', 'tasks', 'chat', 'calendar', 'contacts', 'notes', 'people', 'templates', 'insights'];
const dropView = Object.fromEntries(VIEW_TABS.map((tab) => [tab, registerView(tab, () => Promise.resolve({ default: () => null }))]));

function actions(): PaletteActions & Record<string, ReturnType<typeof vi.fn>> {
  return {
    openProject: vi.fn(), navigate: vi.fn(), openDialog: vi.fn(), clockIn: vi.fn(), openShortcutHelp: vi.fn(),
    openRecentFile: vi.fn(), noteFileOpen: vi.fn(), openLocation: vi.fn(), shortcutLabel: (s: string) => s,
    hasDialog: () => true,
  } as never;
}

/** Twelve projects named "Brücke 1" … "Brücke 12" (one archived), tasks and mails about bridges, one file. */
function tree(): AppState {
  const s = baseTree();
  s.projects = Array.from({ length: 12 }, (_, i) => project(`p${i + 1}`, `Brücke ${i + 1}`, { number: `26-${String(i + 1).padStart(3, '0')}`, archived: i === 11 }));
  s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0)];
  s.tasks = Array.from({ length: 10 }, (_, i) => task(`t${i}`, 'p1', 'b1', i, { title: `Brückenlager prüfen ${i}` }));
  s.tasks.push(task('gone', 'p1', 'b1', 99, { title: 'Brücke gelöscht', deleted: true }));
  s.mails = [
    mail({ id: 'm-mine', mailboxId: 'mb1', conversationId: 'c1', subject: 'Brücke Angebot' }),
    mail({ id: 'm-ben', mailboxId: 'mb2', conversationId: 'c2', subject: 'Brücke bei Ben' }),
  ];
  s.conversations = { c1: 'p2' };
  s.fileRoots = [{ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Brücke 1' }];
  s.files = [
    { id: 'f1', rootId: 'root:p1', parentId: null, name: 'Brückenplan.pdf', kind: 'file' },
    { id: 'f2', rootId: 'root:p1', parentId: null, name: 'Brücke alt.pdf', kind: 'file', trashedAt: '2026-01-01T00:00:00Z' },
    { id: 'old', rootId: 'root:p1', parentId: null, name: 'Alt', kind: 'folder', trashedAt: '2026-01-01T00:00:00Z' },
    { id: 'f3', rootId: 'root:p1', parentId: 'old', name: 'Brücke im Papierkorb.pdf', kind: 'file' },
  ];
  return s;
}

function list(state: AppState, text: string, extra: Partial<ListInput> = {}): PaletteEntry[] {
  return paletteList({ state, text, recentProjectIds: [], recentFiles: [], actions: actions(), ...extra });
}

const groups = (entries: PaletteEntry[]) => entries.map((e) => `${e.group}:${e.id}`);

describe('the state search', () => {
  it('keeps the kind order, caps each kind and leaves out deleted tasks, trashed files and other people\u2019s mails', () => {
    const hits = searchState(tree(), 'brück', { limit: 64, perKind: 8 });
    const kinds = hits.map((h) => h.kind);
    expect(kinds.filter((k) => k === 'project')).toHaveLength(8);
    expect(kinds.filter((k) => k === 'task')).toHaveLength(8);
    expect(kinds).toEqual([...kinds].sort((a, b) => ['project', 'task', 'mail', 'file'].indexOf(a) - ['project', 'task', 'mail', 'file'].indexOf(b)));
    expect(hits.filter((h) => h.kind === 'mail').map((h) => h.id)).toEqual(['m-mine']);
    expect(hits.filter((h) => h.kind === 'file').map((h) => h.id)).toEqual(['f1']);
    expect(hits.some((h) => h.id === 'gone')).toBe(false);
    // Projects by name with numbers compared as numbers.
    expect(hits.filter((h) => h.kind === 'project').map((h) => h.id)).toEqual(['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8']);
  });

  // A committed tree answers parents from its file index, a loose one from a map of its own.
  it.each([['a loose tree', false], ['a committed tree', true]])('leaves out files inside a trashed folder: %s', (_what, committed) => {
    const s = tree();
    if (committed) registerCommitted(s);
    expect(searchState(s, 'brücke', { limit: 64, kinds: ['file'] }).map((h) => h.id)).toEqual(['f1']);
  });

  it('with no words lists only projects, archived ones too, up to the limit', () => {
    const hits = searchState(tree(), '  ', { limit: 60 });
    expect(hits.every((h) => h.kind === 'project')).toBe(true);
    expect(hits).toHaveLength(12);
  });
});

describe('the palette list', () => {
  it('finds a project, a command and a file; choosing runs the entry\u2019s own action', async () => {
    const a = actions();
    const state = tree();
    const entries = paletteList({ state, text: 'brückenplan', recentProjectIds: [], recentFiles: [], actions: a });
    expect(groups(entries)).toEqual(['Dateien:f1']);
    entries[0].run();
    expect(a.noteFileOpen).toHaveBeenCalledWith('f1');
    expect(a.navigate).toHaveBeenCalledWith({ projectId: 'p1', tab: 'files', item: 'f1' });

    const settings = list(state, 'einst').map((e) => e.title);
    expect(settings).toEqual(['Unternehmenseinstellungen', 'Meine Einstellungen', 'Einstempeln']);
    // Settings whose dialogs are not there yet are not offered.
    expect(list(state, 'einst', { actions: { ...actions(), hasDialog: () => false } }).map((e) => e.title)).toEqual(['Einstempeln']);
    await setLanguage('en');
    try {
      expect(list(state, 'settings').map((e) => e.title)).toEqual(['Company settings', 'My settings']);
    } finally {
      await setLanguage('de');
    }

    const project = list(state, '26-003');
    expect(groups(project)).toEqual(['Projekte:p3']);
    project[0].run();
  });

  it.each([
    ['mail', 'Posteingang', 'm-mine'],
    ['calendar', 'Mein Kalender', null],
  ])('drops hits and commands of the hidden %s tab', (tab, command, hit) => {
    const state = tree();
    expect(list(state, '').some((e) => e.title === command)).toBe(true);
    if (hit) expect(list(state, 'brücke angebot').some((e) => e.id === hit)).toBe(true);
    state.personalSetup = { u1: { hiddenTabs: [tab] } as never };
    expect(list(state, '').some((e) => e.title === command)).toBe(false);
    if (hit) expect(list(state, 'brücke angebot').some((e) => e.id === hit)).toBe(false);
  });

  it.each([
    ['tasks', null, 't1'],
    ['calendar', 'Mein Kalender', null],
    ['mail', 'Posteingang', 'm-mine'],
  ])('leaves out hits and commands that lead into the %s tab while its view is not there', (tab, command, hit) => {
    const state = tree();
    const undo = () => (dropView[tab] = registerView(tab, () => Promise.resolve({ default: () => null })));
    dropView[tab]();
    try {
      if (command) expect(list(state, '').some((e) => e.title === command)).toBe(false);
      if (hit) expect(list(state, 'brück').some((e) => e.id === hit)).toBe(false);
      expect(list(state, 'brück').some((e) => e.kind === 'project')).toBe(true);
    } finally {
      undo();
    }
    if (command) expect(list(state, '').some((e) => e.title === command)).toBe(true);
    if (hit) expect(list(state, 'brück').some((e) => e.id === hit)).toBe(true);
  });

  it('an empty text shows recent projects and files, then commands; project hits only without a recent project; 12 after the recents', () => {
    const state = tree();
    const recentFiles = [{ id: 'f1', name: 'Brückenplan.pdf', rootId: 'root:p1', rel: 'Brückenplan.pdf', projectId: 'p1' }];
    const withRecent = list(state, '', { recentProjectIds: ['p12', 'p4', 'nope', 'p2'], recentFiles });
    // The archived and the missing project are skipped.
    expect(withRecent.slice(0, 3).map((e) => e.id)).toEqual(['recent:p4', 'recent:p2', 'recent:f1']);
    expect(withRecent[2].hint).toBe('Brücke 1');
    expect(withRecent.filter((e) => e.group === 'Projekte')).toEqual([]);
    const none = list(state, '');
    expect(none).toHaveLength(12);
    expect(none.filter((e) => e.group === 'Befehle')).toHaveLength(7);
    expect(none.filter((e) => e.group === 'Projekte')).toHaveLength(5);
  });

  it('phone chips raise the cap to 40 and keep only entries of the kind and of this project', () => {
    const state = tree();
    state.tasks = Array.from({ length: 45 }, (_, i) => task(`t${i}`, i % 2 ? 'p1' : 'p2', 'b1', i, { title: `Lager ${i}` }));
    expect(list(state, 'lager').filter((e) => e.kind === 'task')).toHaveLength(8);
    const byKind = list(state, 'lager', { kind: 'task' });
    expect(byKind).toHaveLength(40);
    const mine = list(state, 'lager', { kind: 'task', onlyProject: 'p1' });
    expect(mine.length).toBeGreaterThan(0);
    expect(mine.every((e) => e.projectId === 'p1' && e.kind === 'task')).toBe(true);
    expect(list(state, 'einst', { kind: 'task' })).toEqual([]);
  });

  it('a drive path inside a project gives the location entry first; a single word never does', () => {
    const state = tree();
    const locate = (text: string) => (text.startsWith('P:\\Brücke 1') ? { kind: 'project' as const, projectId: 'p1' } : null);
    const entries = list(state, '"P:\\Brücke 1\\Pläne"', { locate });
    expect(entries[0]).toMatchObject({ id: 'locate', title: 'Öffnen: P:\\Brücke 1\\Pläne', hint: 'Brücke 1' });
    expect(list(state, 'Brücke', { locate }).some((e) => e.id === 'locate')).toBe(false);
    // Separators alone are not enough when nothing resolves.
    expect(list(state, 'Pläne/alt', { locate }).some((e) => e.id === 'locate')).toBe(false);
    expect(list(state, 'https://firma.sharepoint.com/sites/x')[0].id).toBe('locate');
  });

  it('file results go after the last file and drop nodes the list already holds', () => {
    const base = list(tree(), 'brück');
    const names = [
      { id: 'x1', nodeId: 'f1', group: 'Dateien', icon: 'file', title: 'Brückenplan.pdf', run: () => {} },
      { id: 'x2', nodeId: 'disk-1', group: 'Dateien', icon: 'file', title: 'Brücke.dwg', run: () => {} },
    ] as PaletteEntry[];
    const contents = [{ id: 'x3', group: 'In Dateiinhalten', icon: 'content', title: 'Bericht.docx', run: () => {} }] as PaletteEntry[];
    const merged = withFileResults(base, names, contents);
    const at = merged.findIndex((e) => e.id === 'f1');
    expect(merged[at + 1].id).toBe('x2');
    expect(merged.filter((e) => e.nodeId === 'f1')).toHaveLength(1);
    expect(merged[merged.length - 1].id).toBe('x3');
  });
});

describe('global keys', () => {
  const key = (k: string, extra: Record<string, unknown> = {}, ctx = { ownWindow: false, canOpenWindows: true, tab: 'mail' }) =>
    globalKeyAction({ key: k, ctrlKey: true, metaKey: false, shiftKey: false, altKey: false, target: document.body, ...extra }, ctx);

  it.each([
    ['Mod K opens the palette, also in a text field', key('k', { target: Object.assign(document.createElement('input'), {}) }), 'palette'],
    ['Mod / toggles the help', key('/'), 'help'],
    ['Shift 7 is the slash of German keyboards', key('7', { shiftKey: true }), 'help'],
    ['the numeric-pad divide key', key('Divide', { code: 'NumpadDivide' }), 'help'],
    ['Mod Shift N opens the place in a window', key('N', { shiftKey: true }), 'openWindow'],
    ['but not in the files tab', key('N', { shiftKey: true }, { ownWindow: false, canOpenWindows: true, tab: 'files' }), null],
    ['nor without windows', key('N', { shiftKey: true }, { ownWindow: false, canOpenWindows: false, tab: 'mail' }), null],
    ['Mod W closes a secondary window', key('w', {}, { ownWindow: true, canOpenWindows: true, tab: 'mail' }), 'closeWindow'],
    ['and nothing in the main window', key('w'), null],
    ['Mod Alt W is not it', key('w', { altKey: true }, { ownWindow: true, canOpenWindows: true, tab: 'mail' }), null],
  ])('%s', (_name, got, want) => expect(got).toBe(want));
});
