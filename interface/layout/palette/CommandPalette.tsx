// The command palette: one field over projects, items, commands and files.
// Typing stays responsive: the list follows the text one frame later, only
// the first rows are drawn at once and the rest when the page is idle.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import {
  Calendar, CheckSquare, CornerDownLeft, File, FileSearch, Folder, FolderOpen, Mail, MessageSquare, Search, StickyNote, Terminal, User, UserRound, Zap,
} from 'lucide-react';
import { ProjectIcon, useNarrow } from '../../kit/primitives';
import { trapTab } from '../../kit/focusTrap';
import { focusReturnTarget } from '../../kit/trigger';
import { kitStore } from '../../kit/storeLink';
import { openExternal, openInFilesTab } from '../../kit/shellLinks';
import { shortcutLabel } from '../../kit/shortcut';
import { clockIn } from '../../state/domain/tasks/timeclock';
import { tabOffered } from '../viewTable';
import { t } from '../../shell/lang';
import { currentRoute, navigate, openProject } from '../../shell/navigation';
import { devicePrefs } from '../../shell/prefs';
import { noteFileOpen, recentFiles, recentProjectIds, type RecentFile } from '../../shell/recent';
import { openDialog } from '../overlays';
import { hasDialog } from '../views';
import { openShortcutHelp, setPalette } from '../uiState';
import { KIND_TAB, paletteList, paletteSteps, withFileResults, type EntryIcon, type ListInput, type PaletteActions, type PaletteEntry } from './paletteList';
import { paletteSource } from '../registry';
import { runSliced, warmSearch, type HitKind } from '../../state/domain/search/stateSearch';
import './palette.css';

export const FIRST_ROWS = 20;
export const DRAW_ALL_AT = 16;
const IDLE_MS = 300;
const FILE_DELAY_MS = 120;

function openRecent(record: RecentFile): void {
  const state = kitStore().getState();
  const node = state.files.find((f) => f.id === record.id);
  if (node) noteFileOpen(devicePrefs(), state, node);
  openInFilesTab({ projectId: record.projectId, kind: record.scope }, node ? node.id : null);
}

export const pageActions: PaletteActions = {
  openProject: (id) => openProject(id),
  navigate: (route) => navigate(route),
  openDialog,
  hasDialog,
  clockIn: () => kitStore().mutate(t('shell.clockedIn'), (d) => void clockIn(d), { undoable: false }),
  openShortcutHelp,
  openRecentFile: (record) => (paletteSource('openRecentFile') ?? openRecent)(record),
  noteFileOpen: (id) => {
    const state = kitStore().getState();
    const node = state.files.find((f) => f.id === id);
    if (node) noteFileOpen(devicePrefs(), state, node);
  },
  openLocation: (text) => {
    const open = paletteSource('openLocation');
    if (open) open(text);
    else if (/^https?:\/\//i.test(text)) openExternal(text);
  },
  shortcutLabel,
};

const ICONS: Record<Exclude<EntryIcon, 'project'>, typeof File> = {
  task: CheckSquare, mail: Mail, file: File, folder: Folder, content: FileSearch, contact: UserRound, person: User,
  note: StickyNote, event: Calendar, command: Terminal, location: FolderOpen, thread: MessageSquare,
};

function EntryGlyph({ entry, size }: { entry: PaletteEntry; size: number }) {
  if (entry.icon === 'project') {
    const p = entry.projectId ? kitStore().getState().projects.find((x) => x.id === entry.projectId) : null;
    return <ProjectIcon project={p} size={size} />;
  }
  const Icon = ICONS[entry.icon];
  return <Icon size={size} aria-hidden="true" />;
}

const CHIP_KINDS: readonly HitKind[] = ['file', 'mail', 'task', 'event', 'contact', 'note'];
const CHIP_LABEL: Partial<Record<HitKind, string>> = {
  file: 'common.files', mail: 'shell.emails', task: 'common.tasks', event: 'common.events', contact: 'common.contacts', note: 'common.notes',
};
const TAB_KIND: Record<string, HitKind> = { files: 'file', mail: 'mail', tasks: 'task', calendar: 'event', contacts: 'contact', notes: 'note', people: 'person' };

interface FileResults {
  text: string;
  names: PaletteEntry[];
  contents: PaletteEntry[];
}

function inputFor(text: string, kind: HitKind | null, onlyProject: string | null): ListInput {
  const prefs = devicePrefs();
  return {
    state: kitStore().getState(),
    text,
    kind,
    onlyProject,
    recentProjectIds: recentProjectIds(prefs),
    recentFiles: recentFiles(prefs),
    actions: pageActions,
    locate: paletteSource('locate'),
  };
}

const listFor = (text: string, kind: HitKind | null, onlyProject: string | null) => paletteList(inputFor(text, kind, onlyProject));
const keyOf = (text: string, kind: HitKind | null, onlyProject: string | null) => `${kind ?? ''}\u0000${onlyProject ?? ''}\u0000${text}`;

// Where the highlight stands and, once the user moved it, on which entry: rows
// that arrive later must not slide another entry under the user's choice.
interface Highlight {
  at: number;
  key: string | null;
}
const START: Highlight = { at: 0, key: null };
const entryKey = (entry: PaletteEntry) => `${entry.group}\u0000${entry.id}`;

interface Computed {
  key: string;
  text: string;
  entries: PaletteEntry[];
}

export default function CommandPalette() {
  const narrow = useNarrow();
  const route = useMemo(() => currentRoute(), []);
  const [text, setText] = useState('');
  const [settled, setSettled] = useState('');
  const [pick, setPick] = useState<Highlight>(START);
  const [onlyProject, setOnlyProject] = useState<boolean>(() => narrow && route.projectId !== null);
  const [kind, setKind] = useState<HitKind | null>(() => (narrow ? (TAB_KIND[route.tab] ?? null) : null));
  const [files, setFiles] = useState<FileResults | null>(null);
  const [drawAllFor, setDrawAllFor] = useState<PaletteEntry[] | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const listEl = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const chips = useRef<HTMLDivElement>(null);
  // Escape and a press beside the palette give focus back to where it was opened from.
  const opener = useRef<HTMLElement | null>(null);
  if (opener.current === null) opener.current = focusReturnTarget() ?? document.body;
  const close = () => {
    const back = opener.current;
    setPalette(false);
    requestAnimationFrame(() => {
      const active = document.activeElement;
      if ((!active || active === document.body) && back && back !== document.body && back.isConnected) back.focus({ preventScroll: true });
    });
  };

  const shownKinds = useMemo(() => {
    const state = kitStore().getState();
    return CHIP_KINDS.filter((k) => tabOffered(state, KIND_TAB[k]));
  }, []);
  const chipKind = kind && (shownKinds.includes(kind) || kind === 'person') ? kind : null;
  const projectChip = onlyProject && route.projectId ? route.projectId : null;

  useEffect(() => {
    void warmSearch(kitStore().getState());
    input.current?.focus();
    // The kind chip the palette opens with may stand beyond the row's right edge.
    chips.current?.querySelector<HTMLElement>('[data-kind].is-on')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, []);

  // The list follows the typed text one frame plus one task later.
  useEffect(() => {
    if (text === settled) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setSettled(text), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [text, settled]);

  // The list for the settled text, computed in short slices so that a search over the large set never holds up typing.
  const [computed, setComputed] = useState<Computed>(() => {
    const kind0 = narrow ? (TAB_KIND[route.tab] ?? null) : null;
    const project0 = narrow ? route.projectId : null;
    return { key: keyOf('', kind0, project0), text: '', entries: listFor('', kind0, project0) };
  });
  useEffect(() => {
    const key = keyOf(settled, chipKind, projectChip);
    if (computed.key === key) return;
    const job = runSliced(paletteSteps(inputFor(settled, chipKind, projectChip)));
    job.done.then(
      (entries) => setComputed({ key, text: settled, entries }),
      (e) => console.error('Palette', e),
    );
    return job.cancel;
    // Recomputed when the settled text or a chip changes; the tree is read at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settled, chipKind, projectChip]);
  const base = computed.entries;
  const upToDate = computed.key === keyOf(text, chipKind, projectChip);

  // File names and contents from the file index, for the settled text only.
  useEffect(() => {
    const q = settled.trim();
    const search = paletteSource('files');
    if (!search || q.length < 2 || projectChip || (chipKind && chipKind !== 'file')) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      try {
        search(q, (names, contents) => !cancelled && setFiles({ text: settled, names, contents }), () => cancelled);
      } catch (e) {
        console.error('Dateisuche', e);
      }
    }, FILE_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [settled, chipKind, projectChip]);

  const list = useMemo(
    () => (files && files.text === settled && files.text === computed.text ? withFileResults(base, files.names, files.contents) : base),
    [base, files, settled, computed.text],
  );
  const moved = pick.key !== null;
  const followed = moved ? list.findIndex((e) => entryKey(e) === pick.key) : -1;
  const highlight = followed >= 0 ? followed : Math.max(0, Math.min(pick.at, list.length - 1));
  const moveTo = (at: number) => setPick({ at, key: list[at] ? entryKey(list[at]) : null });
  const hover = useCallback((at: number, entry: PaletteEntry) => setPick({ at, key: entryKey(entry) }), []);
  // A chip starts the highlight over, as typing does.
  const chooseKind = (k: HitKind | null) => {
    setKind(k);
    setPick(START);
  };
  const toggleProject = () => {
    setOnlyProject((v) => !v);
    setPick(START);
  };

  const drawAll = drawAllFor === list || highlight >= DRAW_ALL_AT;
  useEffect(() => {
    if (drawAll || list.length <= FIRST_ROWS) return;
    const run = () => setDrawAllFor(list);
    if (typeof requestIdleCallback === 'function') {
      const id = requestIdleCallback(run, { timeout: IDLE_MS });
      return () => cancelIdleCallback(id);
    }
    const id = setTimeout(run, IDLE_MS);
    return () => clearTimeout(id);
  }, [list, drawAll]);
  const rows = drawAll ? list : list.slice(0, FIRST_ROWS);

  useLayoutEffect(() => {
    listEl.current?.querySelector<HTMLElement>(`[data-row="${highlight}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [highlight]);

  const choose = useCallback((entry: PaletteEntry | undefined) => {
    if (!entry) return;
    setPalette(false);
    entry.run();
  }, []);

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      moveTo(Math.min(Math.max(0, list.length - 1), highlight + 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      moveTo(Math.max(0, highlight - 1));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (e.nativeEvent.isComposing) return;
      // Enter before the list caught up chooses the first entry for what was typed, unless the user moved on the shown list.
      choose(moved || upToDate ? list[highlight] : listFor(text, chipKind, projectChip)[0]);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      close();
    }
  };

  const body = (
    <div
      className={`palette-backdrop${narrow ? ' is-narrow' : ''}`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div
        ref={dialog}
        className="palette"
        role="dialog"
        aria-modal="true"
        aria-label={t('common.search')}
        onKeyDown={(e) => {
          if (e.key === 'Tab') trapTab(e, dialog.current);
        }}
      >
        <div className="palette-input">
          <Search size={18} aria-hidden="true" />
          <input
            ref={input}
            type="search"
            value={text}
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-list"
            aria-autocomplete="list"
            aria-activedescendant={list.length ? `palette-row-${highlight}` : undefined}
            aria-label={t('common.search')}
            placeholder={t('shell.paletteHint')}
            enterKeyHint="go"
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => {
              setText(e.target.value);
              setPick(START);
            }}
            onKeyDown={onKey}
          />
          {narrow && (
            <button type="button" className="palette-cancel" onClick={close}>
              {t('common.cancel')}
            </button>
          )}
        </div>
        {narrow && (
          <div ref={chips} className="palette-chips" role="toolbar" aria-label={t('shell.paletteFilter')}>
            {route.projectId && (
              <button type="button" className={`palette-chip${projectChip ? ' is-on' : ''}`} aria-pressed={Boolean(projectChip)} onClick={toggleProject}>
                {projectChip ? t('mobil3.thisProject') : t('mobil3.everything')}
              </button>
            )}
            <button type="button" className={`palette-chip${chipKind ? '' : ' is-on'}`} aria-pressed={!chipKind} onClick={() => chooseKind(null)}>
              {t('mobil3.allKinds')}
            </button>
            {shownKinds.map((k) => (
              <button key={k} type="button" data-kind={k} className={`palette-chip${chipKind === k ? ' is-on' : ''}`} aria-pressed={chipKind === k} onClick={() => chooseKind(chipKind === k ? null : k)}>
                {t(CHIP_LABEL[k]!)}
              </button>
            ))}
          </div>
        )}
        <div
          ref={listEl}
          id="palette-list"
          className={`palette-list${moved ? ' is-moved' : ''}`}
          role={rows.length ? 'listbox' : undefined}
          aria-label={rows.length ? t('common.search') : undefined}
          onScroll={() => !drawAll && setDrawAllFor(list)}
        >
          {rows.length === 0 ? (
            <div className="palette-empty" role="status">
              <Zap size={18} aria-hidden="true" />
              {t('common.noResults')}
            </div>
          ) : (
            rows.map((entry, i) => (
              <PaletteRow
                key={entryKey(entry)}
                entry={entry}
                index={i}
                head={i === 0 || rows[i - 1].group !== entry.group}
                on={i === highlight}
                narrow={narrow}
                onHover={hover}
                onChoose={choose}
              />
            ))
          )}
        </div>
      </div>
    </div>
  );
  return createPortal(body, document.body);
}

// A row draws again only when its entry, place or highlight changed, not on every key.
const PaletteRow = memo(function PaletteRow({ entry, index, head, on, narrow, onHover, onChoose }: {
  entry: PaletteEntry; index: number; head: boolean; on: boolean; narrow: boolean; onHover: (i: number, entry: PaletteEntry) => void; onChoose: (e: PaletteEntry) => void;
}) {
  return (
    <>
      {head && (
        <div className="palette-group" role="presentation">
          {entry.group}
        </div>
      )}
      <div
        id={`palette-row-${index}`}
        data-row={index}
        role="option"
        aria-selected={on}
        className={`palette-row${on ? ' is-on' : ''}`}
        onMouseMove={() => !on && onHover(index, entry)}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => onChoose(entry)}
      >
        <span className="palette-icon">
          <EntryGlyph entry={entry} size={narrow ? 20 : 16} />
        </span>
        <span className="palette-title dv-ellipsis">{entry.title}</span>
        {entry.hint && <span className="palette-hint dv-ellipsis">{entry.hint}</span>}
        {on && !narrow && <CornerDownLeft className="palette-enter" size={14} aria-hidden="true" />}
      </div>
    </>
  );
});
