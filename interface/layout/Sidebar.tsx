// The project sidebar: the personal and company areas, the project search,
// the list scope and the grouped project list with counts and progress.
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { Building2, ChevronDown, ChevronRight, Search, User, X } from 'lucide-react';
import type { AppState, Project } from '../state/core/records';
import { Avatar, ProjectIcon, projectColor } from '../kit/primitives';
import { useMenu, type MenuEntries } from '../kit/menu';
import { kitStore } from '../kit/storeLink';
import { projectTitle } from '../state/domain/naming/naming';
import { isPinned, movePinned, pinnedProjects, setPinned } from '../state/domain/projects/pins';
import { companyIntakeCount, openCounts, personalIntakeCount } from '../state/domain/projects/projectState';
import { projectProgress } from '../state/domain/workflow/workflow';
import { t } from '../shell/lang';
import { navigate, openProject, setListScope, useListScope, useRoute } from '../shell/navigation';
import type { Scope } from '../shell/page';
import { useFrame } from './frameState';
import { groupOpen, projectGroups, type GroupKey, type ProjectGroup } from './projectList';
import { useProjectDrops } from './sidebarDrops';
import { releaseMenuEntry } from './release';

const OPEN_KEY = 'sidebar:open';

function readOpen(): Record<string, boolean> {
  try {
    const v = JSON.parse(localStorage.getItem(OPEN_KEY) ?? 'null');
    return v && typeof v === 'object' ? v : { active: true };
  } catch {
    return { active: true };
  }
}

function useOpenGroups(): [Record<string, boolean>, (key: GroupKey, open: boolean) => void] {
  const [open, setOpen] = useState(readOpen);
  const set = (key: GroupKey, value: boolean) =>
    setOpen((o) => {
      const next = { ...o, [key]: value };
      try {
        localStorage.setItem(OPEN_KEY, JSON.stringify(next));
      } catch {
        // Kept for this page only.
      }
      return next;
    });
  return [open, set];
}

function me(state: AppState) {
  return state.people.find((p) => p.id === state.me) ?? null;
}

function AreaRows() {
  const route = useRoute();
  const person = useFrame((s) => me(s), null);
  const company = useFrame((s) => s.company?.name ?? '', '');
  const counts = useFrame((s) => ({ personal: personalIntakeCount(s), company: companyIntakeCount(s) }), { personal: 0, company: 0 });
  const row = (scope: Scope, icon: React.ReactNode, name: string, count: number) => {
    const selected = route.scope === scope && route.projectId === null;
    return (
      <a
        href={`#/${scope}`}
        className={`area-row${selected ? ' is-selected' : ''}`}
        aria-current={selected ? 'page' : undefined}
        data-scope={scope}
        onClick={(e) => {
          e.preventDefault();
          navigate({ scope, projectId: null });
        }}
      >
        <span className="area-icon">{icon}</span>
        <span className="area-name dv-ellipsis">{name}</span>
        {count > 0 && (
          <span className="app-count" aria-label={t('shell.intakeCount', { count })} data-tip={t('shell.intakeCount', { count })}>
            {count}
          </span>
        )}
      </a>
    );
  };
  return (
    <nav className="sidebar-areas" aria-label={t('shell.areas')}>
      {row('personal', person ? <Avatar person={person} size={22} title={false} /> : <User size={18} aria-hidden="true" />, person?.name ?? t('shell.personalArea'), counts.personal)}
      {row('company', <Building2 size={18} aria-hidden="true" />, company || t('common.company'), counts.company)}
    </nav>
  );
}

interface RowStats {
  open: number;
  tasks: number;
  mails: number;
  events: number;
  done: number;
  total: number;
  percent: number | null;
}

function rowStats(state: AppState, id: string, scope: Scope): string {
  const c = openCounts(state, id, scope);
  const p = projectProgress(state, id);
  return [c.total, c.tasks, c.mails, c.events, p.done, p.total, p.percent ?? ''].join('|');
}

function parseStats(text: string): RowStats {
  const [open, tasks, mails, events, done, total, percent] = text.split('|');
  return { open: +open, tasks: +tasks, mails: +mails, events: +events, done: +done, total: +total, percent: percent === '' ? null : +percent };
}

function statsTip(s: RowStats): string {
  const lines: string[] = [];
  if (s.total > 0) lines.push(t('shell.ofTasksDone', { done: s.done, total: s.total }));
  if (s.tasks > 0) lines.push(t('shell.openTasks', { count: s.tasks }));
  if (s.mails > 0) lines.push(t('shell.unhandledEmails', { count: s.mails }));
  if (s.events > 0) lines.push(t('shell.upcomingEvents', { count: s.events }));
  return lines.join('\n');
}

interface RowProps {
  project: Project;
  stats: string;
  selected: boolean;
  cursor: boolean;
  onMenu: (e: MouseEvent | KeyboardEvent, project: Project) => void;
  onOpen: (id: string) => void;
  onMovePinned: (id: string, delta: number) => boolean;
  onPointerDown: (e: React.PointerEvent, project: Project) => void;
}

const ProjectRow = memo(function ProjectRow({ project, stats, selected, cursor, onMenu, onOpen, onMovePinned, onPointerDown }: RowProps) {
  const s = parseStats(stats);
  const tip = statsTip(s);
  const percent = s.percent === null ? '—' : `${Math.round(s.percent)} %`;
  return (
    <div
      id={`sb-project-${project.id}`}
      role="link"
      tabIndex={0}
      className={`project-row${selected ? ' is-selected' : ''}${cursor ? ' is-cursor' : ''}`}
      aria-current={selected ? 'page' : undefined}
      data-project={project.id}
      data-clip-kind="project"
      data-clip-id={project.id}
      style={{ ['--pc' as string]: projectColor(project) }}
      onClick={() => onOpen(project.id)}
      onPointerDown={(e) => onPointerDown(e, project)}
      onContextMenu={(e) => onMenu(e, project)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          onOpen(project.id);
        } else if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
          if (onMovePinned(project.id, e.key === 'ArrowUp' ? -1 : 1)) e.preventDefault();
        }
      }}
    >
      <div className="project-line">
        <ProjectIcon project={project} size={17} />
        <span className="project-name dv-ellipsis">{projectTitle(project)}</span>
        {s.open > 0 && (
          <span className="app-count project-open" data-tip={tip || undefined}>
            {s.open}
          </span>
        )}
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

function pinEntries(state: AppState, project: Project): MenuEntries {
  if (project.archived) return [];
  const store = kitStore();
  if (!isPinned(state, project.id)) return [{ label: t('sidebar.pin'), onSelect: () => store.mutate(t('sidebar.projectPinned'), (d) => setPinned(d, project.id, true)) }];
  const pinned = pinnedProjects(state);
  const at = pinned.findIndex((p) => p.id === project.id);
  return [
    { label: t('sidebar.unpin'), onSelect: () => store.mutate(t('sidebar.projectUnpinned'), (d) => setPinned(d, project.id, false)) },
    at > 0 && { label: t('common.moveUp'), shortcut: 'Alt ↑', onSelect: () => store.mutate(t('sidebar.pinnedMoved'), (d) => void movePinned(d, project.id, -1)) },
    at < pinned.length - 1 && { label: t('common.moveDown'), shortcut: 'Alt ↓', onSelect: () => store.mutate(t('sidebar.pinnedMoved'), (d) => void movePinned(d, project.id, 1)) },
  ];
}

function GroupView({ group, open, onToggle, children }: { group: ProjectGroup; open: boolean; onToggle: () => void; children: React.ReactNode }) {
  if (group.head === null) return <div className="sidebar-group is-headless">{children}</div>;
  return (
    <div className="sidebar-group" data-group={group.key}>
      <button type="button" className="app-group-head" aria-expanded={open} onClick={onToggle}>
        {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
        <span className="dv-ellipsis">{group.head}</span>
        <span className="app-group-count app-num">{group.projects.length}</span>
      </button>
      {open && children}
    </div>
  );
}

export const Sidebar = memo(function Sidebar({ lang }: { lang: string }) {
  const route = useRoute();
  const scope = useListScope();
  const [query, setQuery] = useState<string | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const [openGroups, setOpenGroup] = useOpenGroups();
  const menu = useMenu();
  const searchRef = useRef<HTMLInputElement>(null);
  const searching = query !== null && query.trim() !== '';
  const groups = useFrame(
    (s) =>
      projectGroups(s, scope, query, {
        pinned: t('common.pinned'),
        archive: t('common.archive'),
        planned: t('shell.planned'),
        nothingOpen: t('shell.nothingOpen'),
        others: t('sidebar.moreProjects'),
      }),
    [],
    `${lang}|${scope}|${query ?? '\u0000'}`,
  );
  const stats = useFrame((s) => Object.fromEntries(s.projects.map((p) => [p.id, rowStats(s, p.id, scope)])) as Record<string, string>, {}, scope);
  const visible = useMemo(
    () => groups.filter((g) => g.head === null || groupOpen(g.key, openGroups, searching)).flatMap((g) => g.projects.map((p) => p.id)),
    [groups, openGroups, searching],
  );
  useEffect(() => setCursor(null), [query]);
  const shownCursor = cursor ?? (searching ? (visible[0] ?? null) : null);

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
  const onMenu = (e: MouseEvent | KeyboardEvent, project: Project) =>
    menu.openAt(e, () => [...pinEntries(kitStore().getState(), project), 'divider', releaseMenuEntry(project.id)], projectTitle(project));
  const drops = useProjectDrops();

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

  const empty = searching ? t('common.noResults') : scope === 'personal' ? t('common.nothingOpen') : t('common.noProjects');

  return (
    <aside className="sidebar" aria-label={t('shell.projectSidebar')}>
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
      <div className="sidebar-list" ref={drops.zone}>
        {groups.map((g) => {
          const isOpen = g.head === null || groupOpen(g.key, openGroups, searching);
          return (
            <GroupView key={g.key} group={g} open={isOpen} onToggle={() => setOpenGroup(g.key, !isOpen)}>
              {g.head === null && g.projects.length === 0 ? <p className="sidebar-empty">{empty}</p> : null}
              {g.projects.map((p) => (
                <ProjectRow
                  key={p.id}
                  project={p}
                  stats={stats[p.id] ?? ''}
                  selected={route.projectId === p.id}
                  cursor={shownCursor === p.id}
                  onMenu={onMenu}
                  onOpen={open}
                  onMovePinned={movePinnedBy}
                  onPointerDown={drops.startDrag}
                />
              ))}
            </GroupView>
          );
        })}
      </div>
      {menu.element}
    </aside>
  );
});
