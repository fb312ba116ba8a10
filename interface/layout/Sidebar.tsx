// The project sidebar: the personal and company areas, the project search,
// the list scope and the grouped project list with counts and progress.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { Building2, CalendarDays, FolderPlus, LayoutTemplate, MoreHorizontal, Pause, Play, Plus, Search, User, X } from 'lucide-react';
import type { Project } from '../state/core/records';
import { InlineText, ProjectIcon, projectColor } from '../kit/primitives';
import { openDialog } from '../kit/shellLinks';
import { renameProjectInline } from '../kit/naming';
import { SidebarJump } from '../kit/sidebarJump';
import { useMenu, type MenuEntries } from '../kit/menu';
import { kitStore } from '../kit/storeLink';
import { projectTitle } from '../state/domain/naming/naming';
import { movePinned, pinnedProjects } from '../state/domain/projects/pins';
import { openActivity } from '../state/domain/tasks/timeclock';
import { t, useLang } from '../shell/lang';
import { canOpenWindows, navigate, openProject, setListScope, useListScope, useRoute } from '../shell/navigation';
import { useFrame } from './frameState';
import { allRowStats, parseStats, useRowClock, type RowStats } from './rowStats';
import { groupOpen, projectGroups, type GroupTexts } from './projectList';
import { ProjectGroupView } from './ProjectGroupView';
import { revealPlan, useRevealRequest } from './reveal';
import { openProjectOwnWindow, projectMenuEntries, toggleProjectActivity } from './projectMenu';
import { FolderTree, ProjectRows } from './SidebarTree';
import { projectTree, showsTree, treeOrder } from './projectTree';
import { useStoredFlags } from './storedFlags';
import { useProjectDrops } from './sidebarDrops';
import { AreaRows } from './SidebarAreas';
import { LATER_FROM, useLater } from '../kit/later';
import { skeletonTree } from './skeleton';

const EXPLAINED: Record<string, string> = { eve: 'shell.openCountExplainedEve', now: 'shell.openCountExplainedNow' };

/** The tooltip of a row's count and progress: one line per value that is there. */
export function statsTip(s: RowStats): string {
  const lines: string[] = [];
  if (s.total > 0) lines.push(t('shell.ofTasksDone', { done: s.done, total: s.total }));
  if (s.tasks > 0) lines.push(t('shell.openTasks', { count: s.tasks }));
  if (s.mails > 0) lines.push(t('shell.unhandledEmails', { count: s.mails }));
  if (s.events > 0) lines.push(t('shell.upcomingEvents', { count: s.events }));
  if (s.open > 0) lines.push(t(EXPLAINED[s.eventMode] ?? 'shell.openCountExplained'));
  if (s.waiting > 0) lines.push(t('shell.waitingCount', { label: s.waitingLabel, count: s.waiting }));
  if (s.when) lines.push(t('shell.nextEvent', { when: s.when, title: s.title }));
  return lines.join('\n');
}

/**
 * The same function across renders, calling the latest `fn`: the rows are memoised, and a handler
 * made afresh in each render of the list drew every row in view again with each of them (a route
 * change, a count, the list's own step), on a large company 60 rows, 70 ms.
 */
function useLatest<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}

interface RowProps {
  project: Project;
  stats: string;
  selected: boolean;
  cursor: boolean;
  revealed: boolean;
  running: boolean;
  renaming: boolean;
  onRename: (id: string | null) => void;
  onMenu: (e: MouseEvent | KeyboardEvent, project: Project) => void;
  onOpen: (id: string) => void;
  onMovePinned: (id: string, delta: number) => boolean;
  onPointerDown: (e: React.PointerEvent, project: Project) => void;
}

const ProjectRow = memo(function ProjectRow({ project, stats, selected, cursor, revealed, running, renaming, onRename, onMenu, onOpen, onMovePinned, onPointerDown }: RowProps) {
  // Its texts follow the interface language, which no prop carries.
  useLang();
  const s = parseStats(stats);
  const tip = statsTip(s);
  const percent = s.percent === null ? '—' : `${Math.round(s.percent)} %`;
  return (
    <div
      id={`sb-project-${project.id}`}
      role="link"
      tabIndex={0}
      className={`project-row${selected ? ' is-selected' : ''}${cursor ? ' is-cursor' : ''}${revealed ? ' is-revealed' : ''}${running ? ' is-running' : ''}`}
      aria-current={selected ? 'page' : undefined}
      data-project={project.id}
      data-clip-kind="project"
      data-clip-id={project.id}
      style={{ ['--pc' as string]: projectColor(project) }}
      onClick={(e) => {
        if (renaming || (e.target as Element).closest('.project-actions')) return;
        onOpen(project.id);
      }}
      onPointerDown={(e) => {
        if (!renaming && !(e.target as Element).closest('.project-actions')) onPointerDown(e, project);
      }}
      onAuxClick={(e) => {
        if (e.button !== 1 || !canOpenWindows()) return;
        e.preventDefault();
        openProjectOwnWindow(project);
      }}
      onContextMenu={(e) => {
        if (renaming) return;
        e.preventDefault();
        onMenu(e, project);
      }}
      onKeyDown={(e) => {
        if (renaming || e.target !== e.currentTarget) return;
        if (e.key === 'F2') {
          e.preventDefault();
          onRename(project.id);
        } else if (e.key === 'Enter') {
          e.preventDefault();
          onOpen(project.id);
        } else if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
          if (onMovePinned(project.id, e.key === 'ArrowUp' ? -1 : 1)) e.preventDefault();
        }
      }}
    >
      <div className="project-line">
        <ProjectIcon project={project} size={17} />
        {renaming ? (
          <InlineText
            autoFocus
            className="project-rename"
            ariaLabel={t('bez.label')}
            value={project.name}
            onChange={(v) => renameProjectInline(project.id, v)}
            onDone={() => onRename(null)}
          />
        ) : (
          <span className="project-name dv-ellipsis">{projectTitle(project)}</span>
        )}
        {s.open > 0 ? (
          <span className="app-count project-open" data-tip={tip || undefined}>
            {s.open}
          </span>
        ) : s.when ? (
          <span className="project-next" data-tip={tip || undefined}>
            <CalendarDays size={12} aria-hidden="true" />
            {s.when}
          </span>
        ) : null}
        <span className="project-actions" data-nodrag="">
          <button
            type="button"
            className={`app-icon-btn is-small project-activity${running ? ' is-running' : ''}`}
            aria-pressed={running}
            aria-label={running ? t('common.pauseActivity') : t('common.startActivity')}
            data-tip={running ? t('common.pauseActivity') : t('common.startActivity')}
            tabIndex={-1}
            onClick={() => toggleProjectActivity(project.id)}
          >
            {running ? <Pause size={13} aria-hidden="true" /> : <Play size={13} aria-hidden="true" />}
          </button>
          <button
            type="button"
            className="app-icon-btn is-small project-menu-btn"
            aria-label={t('shell.projectMenu')}
            aria-haspopup="menu"
            data-tip={t('shell.projectMenu')}
            tabIndex={-1}
            onClick={(e) => onMenu(e, project)}
          >
            <MoreHorizontal size={14} aria-hidden="true" />
          </button>
        </span>
      </div>
      <div className="project-progress" data-tip={tip || undefined}>
        <span className="project-bar" aria-hidden="true">
          <span style={{ width: `${s.percent ?? 0}%` }} />
        </span>
        <span className="project-percent app-num">{percent}</span>
      </div>
    </div>
  );
});

function groupTexts(): GroupTexts {
  return {
    pinned: t('common.pinned'),
    archive: t('common.archive'),
    planned: t('shell.planned'),
    nothingOpen: t('shell.nothingOpen'),
    others: t('sidebar.moreProjects'),
  };
}

/** How long a revealed row stays marked, and how many frames its row is looked for. */
const REVEAL_MS = 1200;
const REVEAL_FRAMES = 10;

export const Sidebar = memo(function Sidebar({ lang }: { lang: string }) {
  const route = useRoute();
  const scope = useListScope();
  const [query, setQuery] = useState<string | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const [openGroups, setOpenGroup] = useStoredFlags('sidebar:open', { active: true });
  const [closedFolders, setClosedFolder] = useStoredFlags('sidebar:folders', {});
  const [renaming, setRenaming] = useState<string | null>(null);
  /** The project row holding the focus: the windowed lists keep it rendered. */
  const [focused, setFocused] = useState<string | null>(null);
  const listMenu = useMenu();
  const menu = useMenu();
  const searchRef = useRef<HTMLInputElement>(null);
  const searching = query !== null && query.trim() !== '';
  // A large company's list draws after the frame around it: its groups, counts and rows are the
  // longest part of the window's first drawing.
  const listShown = useLater(useFrame((s) => s.projects.length > LATER_FROM, false, '', false));
  const groups = useFrame(
    (s) => (listShown ? projectGroups(s, scope, query, groupTexts()) : []),
    [],
    `${lang}|${scope}|${query ?? '\u0000'}|${listShown}`,
    false,
  );
  const tree = useFrame((st) => showsTree(st), false, '', false);
  const running = useFrame((st) => openActivity(st)?.projectId ?? null, null, '', false);
  const clock = useRowClock();
  const stats = useFrame((s) => (listShown ? allRowStats(s, scope) : {}), {}, `${scope}|${clock}|${listShown}`);
  const hideEmpty = scope === 'personal' || searching;
  const headless = groups.find((g) => g.head === null);
  const treeRows = useFrame(
    (st) => (tree && headless ? projectTree(st, headless.projects, { closed: closedFolders, hideEmpty, searching }) : null),
    null,
    `${tree}|${hideEmpty}|${searching}|${JSON.stringify(closedFolders)}|${headless?.projects.map((p) => p.id).join(',') ?? ''}`,
    false,
  );
  const visible = useMemo(
    () =>
      groups
        .filter((g) => g.head === null || groupOpen(g.key, openGroups, searching))
        .flatMap((g) => (g.head === null && treeRows ? treeOrder(treeRows) : g.projects.map((p) => p.id))),
    [groups, openGroups, searching, treeRows],
  );
  useEffect(() => setCursor(null), [query]);
  const shownCursor = cursor ?? (searching ? (visible[0] ?? null) : null);

  // A reveal request made after this list appeared: open what hides the row,
  // then look for the row over a few frames (folders and groups draw it only
  // after they re-render), scroll it into view and mark it for a moment.
  const asideRef = useRef<HTMLElement>(null);
  const request = useRevealRequest();
  const handledSeq = useRef(request?.seq ?? 0);
  const [revealing, setRevealing] = useState<string | null>(null);
  const revealTimers = useRef<{ frame: number; timer: number }>({ frame: 0, timer: 0 });
  useEffect(() => {
    if (!request || request.seq === handledSeq.current) return;
    handledSeq.current = request.seq;
    const state = kitStore().getState();
    const plan = revealPlan(state, request, scope, query, (sc, q) => projectGroups(state, sc, q, groupTexts()));
    for (const key of plan.openFolders) if (closedFolders[key]) setClosedFolder(key, false);
    if (plan.openGroup && !groupOpen(plan.openGroup, openGroups, false)) setOpenGroup(plan.openGroup, true);
    if (plan.clearQuery) setQuery('');
    if (plan.toCompany) setListScope('company');
    const id = request.projectId;
    if (!id || !state.projects.some((p) => p.id === id)) return;
    const timers = revealTimers.current;
    cancelAnimationFrame(timers.frame);
    clearTimeout(timers.timer);
    setRevealing(id);
    let tries = 0;
    const look = () => {
      const row = asideRef.current?.querySelector<HTMLElement>(`#sb-project-${CSS.escape(id)}`);
      if (row) row.scrollIntoView({ block: 'nearest' });
      else if (++tries < REVEAL_FRAMES) timers.frame = requestAnimationFrame(look);
    };
    timers.frame = requestAnimationFrame(look);
    timers.timer = window.setTimeout(() => setRevealing(null), REVEAL_MS);
    // The other inputs are read as they are when the request comes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request]);
  useEffect(() => {
    const timers = revealTimers.current;
    return () => {
      cancelAnimationFrame(timers.frame);
      clearTimeout(timers.timer);
    };
  }, []);

  const open = (id: string) => openProject(id);
  const movePinnedBy = (id: string, delta: number) => {
    const state = kitStore().getState();
    const list = pinnedProjects(state);
    const at = list.findIndex((p) => p.id === id);
    if (at < 0 || at + delta < 0 || at + delta >= list.length) return false;
    kitStore().mutate(t('sidebar.pinnedMoved'), (d) => void movePinned(d, id, delta));
    requestAnimationFrame(() => document.querySelector<HTMLElement>(`.sidebar-group[data-group="pinned"] #sb-project-${CSS.escape(id)}`)?.focus());
    return true;
  };
  const onMenu = (e: MouseEvent | KeyboardEvent, project: Project) => {
    e.stopPropagation();
    menu.openAt(e, () => projectMenuEntries(kitStore().getState(), project, { rename: setRenaming }), projectTitle(project));
  };
  const listEntries = (): MenuEntries => [
    { label: t('common.newProject'), onSelect: () => openDialog({ type: 'new-project' }) },
    { label: t('shell.searchProjects'), onSelect: () => setQuery('') },
    'divider',
    { label: t('shell.myProjects'), checked: scope === 'personal', onSelect: () => setListScope('personal') },
    { label: t('shell.allProjects'), checked: scope === 'company', onSelect: () => setListScope('company') },
    'divider',
    { label: t('common.templates'), onSelect: () => navigate({ scope: 'company', projectId: null, tab: 'templates' }) },
  ];
  const drops = useProjectDrops();
  const [listEl, setListEl] = useState<HTMLElement | null>(null);
  const dropZone = drops.zone;
  const listRef = useCallback(
    (el: HTMLDivElement | null) => {
      dropZone(el);
      setListEl(el);
    },
    [dropZone],
  );

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      setQuery(null);
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!visible.length) return;
      const at = shownCursor ? visible.indexOf(shownCursor) : -1;
      const next = visible[Math.max(0, Math.min(visible.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)))];
      setCursor(next);
      document.getElementById(`sb-project-${next}`)?.scrollIntoView({ block: 'nearest' });
    } else if (e.key === 'Enter' && shownCursor) {
      e.preventDefault();
      open(shownCursor);
    }
  };

  const onRowMenu = useLatest(onMenu);
  const onOpen = useLatest(open);
  const onMovePinned = useLatest(movePinnedBy);
  const onPointerDown = useLatest(drops.startDrag);
  const row = (p: Project) => (
    <ProjectRow
      key={p.id}
      project={p}
      stats={stats[p.id] ?? ''}
      selected={route.projectId === p.id}
      cursor={shownCursor === p.id}
      revealed={revealing === p.id}
      running={running === p.id}
      renaming={renaming === p.id}
      onRename={setRenaming}
      onMenu={onRowMenu}
      onOpen={onOpen}
      onMovePinned={onMovePinned}
      onPointerDown={onPointerDown}
    />
  );

  const empty = searching ? t('common.noResults') : scope === 'personal' ? t('common.nothingOpen') : t('common.noProjects');

  return (
    <aside ref={asideRef} className="sidebar" aria-label={t('shell.projectSidebar')}>
      <AreaRows />
      <div className="sidebar-head">
        {query === null ? (
          <>
            <h2 className="sidebar-title">{t('common.projects')}</h2>
            <button type="button" className="app-icon-btn is-small sidebar-search-btn" aria-label={t('shell.searchProjects')} data-tip={t('shell.searchProjects')} onClick={() => setQuery('')}>
              <Search size={15} aria-hidden="true" />
            </button>
          </>
        ) : (
          <div className="sidebar-search">
            <Search size={14} aria-hidden="true" />
            <input
              ref={searchRef}
              autoFocus
              type="search"
              value={query}
              placeholder={t('common.searchProjects')}
              aria-label={t('common.searchProjects')}
              aria-activedescendant={shownCursor ? `sb-project-${shownCursor}` : undefined}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={onSearchKey}
            />
            <button type="button" className="app-icon-btn is-small" aria-label={t('common.closeSearch')} data-tip={t('common.closeSearch')} onClick={() => setQuery(null)}>
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        )}
      </div>
      <div className="sidebar-scope" role="radiogroup" aria-label={t('shell.filterProjectList')}>
        {(
          [
            ['personal', t('common.mine'), t('shell.projectsWithMyWork'), <User key="i" size={14} aria-hidden="true" />],
            ['company', t('common.all'), t('shell.allCompanyProjects'), <Building2 key="i" size={14} aria-hidden="true" />],
          ] as const
        ).map(([value, label, tip, icon]) => (
          <button key={value} type="button" role="radio" aria-checked={scope === value} className={`sidebar-scope-btn${scope === value ? ' is-on' : ''}`} data-tip={tip} onClick={() => setListScope(value)}>
            {icon}
            {label}
          </button>
        ))}
      </div>
      <div
        className="sidebar-list"
        ref={listRef}
        onFocus={(e) => setFocused((e.target as Element).closest<HTMLElement>('.project-row')?.dataset.project ?? null)}
        onBlur={(e) => {
          if (!(e.relatedTarget instanceof Element && e.relatedTarget.closest('.sidebar-list .project-row'))) setFocused(null);
        }}
        onContextMenu={(e) => {
          if ((e.target as Element).closest('.project-row, .app-group-head, .sidebar-folder-head')) return;
          e.preventDefault();
          listMenu.openAt(e, listEntries, t('common.projects'));
        }}
      >
        {!listShown && skeletonTree(10, t('common.projects'))}
        {groups.map((g) => {
          const isOpen = g.head === null || groupOpen(g.key, openGroups, searching);
          return (
            <ProjectGroupView base="sidebar-group" key={g.key} group={g} open={isOpen} onToggle={() => setOpenGroup(g.key, !isOpen)}>
              {g.head === null && treeRows ? (
                <FolderTree rows={treeRows} hideEmpty={hideEmpty} onToggle={(key, isOpen) => setClosedFolder(key, !isOpen)} row={row} cursor={revealing ?? shownCursor} focused={focused} />
              ) : (
                <>
                  {g.head === null && g.projects.length === 0 ? <p className="sidebar-empty">{empty}</p> : null}
                  <ProjectRows projects={g.projects} row={row} cursor={revealing ?? shownCursor} focused={focused} />
                </>
              )}
            </ProjectGroupView>
          );
        })}
      </div>
      <div className="sidebar-jump">
        <SidebarJump list={listEl} />
      </div>
      <div className="sidebar-foot">
        <button type="button" className="sidebar-new" onClick={() => openDialog({ type: 'new-project' })}>
          <Plus size={15} aria-hidden="true" />
          {t('common.newProject')}
        </button>
        <button type="button" className="app-icon-btn is-small" aria-label={t('sidebar.addProjectFolder')} data-tip={t('sidebar.addProjectFolder')} onClick={() => openDialog({ type: 'project-folders' })}>
          <FolderPlus size={15} aria-hidden="true" />
        </button>
        <button type="button" className="app-icon-btn is-small" aria-label={t('common.templates')} data-tip={t('common.templates')} onClick={() => navigate({ scope: 'company', projectId: null, tab: 'templates' })}>
          <LayoutTemplate size={15} aria-hidden="true" />
        </button>
      </div>
      {menu.element}
      {listMenu.element}
    </aside>
  );
});
