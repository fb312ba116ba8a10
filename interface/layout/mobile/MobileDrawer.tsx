// The phone's drawer over the page: the product mark, a project search, my
// area and the company's, the project list in the sidebar's groups with large
// rows, and a foot with a new project, undo and the templates. Choosing a
// place closes it; so do Escape, Back and a tap on the backdrop.
import { memo, useEffect, useRef, useState, type MouseEvent } from 'react';
import { Building2, LayoutTemplate, Play, Plus, Search, Undo2, User, X } from 'lucide-react';
import type { AppState, Project } from '../../state/core/records';
import { Avatar, ProjectIcon, projectColor, useNow } from '../../kit/primitives';
import { useMenu, type MenuEntries } from '../../kit/menu';
import { openDialog } from '../../kit/shellLinks';
import { kitStore } from '../../kit/storeLink';
import { trapTab } from '../../kit/focusTrap';
import { projectTitle } from '../../state/domain/naming/naming';
import { openActivity } from '../../state/domain/tasks/timeclock';
import { t } from '../../shell/lang';
import { useBackClose } from '../../shell/backStack';
import { navigate, onPlaceChange, openProject, setListScope, useListScope, useRoute } from '../../shell/navigation';
import type { Scope } from '../../shell/page';
import { copyItems } from '../dnd/clipboard';
import { areaCount } from '../areaCounts';
import { AreaCountBadge, areaName } from '../SidebarAreas';
import { useFrame } from '../frameState';
import { undoStep, useHistory } from '../history';
import { groupOpen, projectGroups } from '../projectList';
import { ProjectGroupView } from '../ProjectGroupView';
import { pinMenuItems, setArchived, toggleProjectActivity } from '../projectMenu';
import { releaseMenuEntry } from '../release';
import { allRowStats, parseStats } from '../rowStats';
import { useStoredFlags } from '../storedFlags';
import { setDrawer, setPropsPeek } from '../uiState';
import { BrandMark } from '../windowButtons';
import { VirtualList } from '../VirtualList';
import './mobile.css';

const close = () => setDrawer(false);

/** Whole minutes since the start as hours and minutes ("01:15"; hours may pass 99). */
export function elapsedText(start: string, now: number): string {
  const minutes = Math.max(0, Math.floor((now - Date.parse(start)) / 60_000));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`;
}

export interface DrawerMenuHooks {
  openProperties(id: string): void;
  openTeamsChannel(id: string): void;
}

/** The project menu of the drawer's rows, in its fixed order. */
export function drawerProjectEntries(state: AppState, project: Project, hooks: DrawerMenuHooks): MenuEntries {
  const id = project.id;
  const running = openActivity(state)?.projectId === id;
  return [
    { label: t('common.properties'), onSelect: () => hooks.openProperties(id) },
    { label: t(running ? 'common.pauseActivity' : 'common.startActivity'), onSelect: () => toggleProjectActivity(id) },
    ...pinMenuItems(state, project),
    'divider',
    { label: t('common.variablesRoles'), opens: true, onSelect: () => openDialog({ type: 'project-settings', projectId: id, section: 'variables' }) },
    { label: t('shell.openInTeamsChannel'), onSelect: () => hooks.openTeamsChannel(id) },
    { label: t('common.copyLink'), onSelect: () => void copyItems('copy', 'project', [id]) },
    'divider',
    project.archived ? { label: t('common.restore'), onSelect: () => setArchived(project, false) } : { label: t('common.archive2'), onSelect: () => setArchived(project, true) },
    releaseMenuEntry(id),
  ];
}

const pageHooks: DrawerMenuHooks = {
  openProperties: (id) => {
    openProject(id);
    setPropsPeek(true);
    close();
  },
  openTeamsChannel: (id) => {
    openProject(id, { tab: 'chat', item: null });
    close();
  },
};

function groupTexts() {
  return { pinned: t('common.pinned'), archive: t('common.archive'), planned: t('shell.planned'), nothingOpen: t('shell.nothingOpen'), others: t('sidebar.moreProjects') };
}

function AreaRow({ scope, selected }: { scope: Scope; selected: boolean }) {
  const person = useFrame((s) => (scope === 'personal' ? (s.people.find((p) => p.id === s.me) ?? null) : null), null);
  const name = useFrame((s) => areaName(s, scope), '');
  const count = useFrame((s) => areaCount(s, scope), null);
  return (
    <button
      type="button"
      className={`drawer-row is-area${selected ? ' is-selected' : ''}`}
      aria-current={selected ? 'page' : undefined}
      data-scope={scope}
      onClick={() => {
        navigate({ scope, projectId: null });
        close();
      }}
    >
      <span className={`drawer-tile${scope === 'company' ? ' is-company' : ''}`} aria-hidden="true">
        {scope === 'company' ? <Building2 size={20} /> : person ? <Avatar person={person} size={36} title={false} /> : <User size={20} />}
      </span>
      <span className="drawer-text">
        <span className="drawer-name dv-ellipsis">{name}</span>
        <span className="drawer-sub dv-ellipsis">{t(scope === 'company' ? 'mobil3.company' : 'mobil3.personal')}</span>
      </span>
      {count && <AreaCountBadge count={count} />}
    </button>
  );
}

function ProjectRow({ project, stats, selected, runningSince, now, onMenu }: { project: Project; stats: string; selected: boolean; runningSince: string | null; now: number; onMenu: (e: MouseEvent, p: Project) => void }) {
  const s = parseStats(stats);
  const sub = [project.number, s.open > 0 ? t('mobil3.openCount', { count: s.open }) : ''].filter(Boolean).join(' · ');
  const elapsed = runningSince ? elapsedText(runningSince, now) : null;
  return (
    <button
      type="button"
      className={`drawer-row is-project${selected ? ' is-selected' : ''}`}
      aria-current={selected ? 'page' : undefined}
      data-project={project.id}
      data-clip-kind="project"
      data-clip-id={project.id}
      style={{ ['--pc' as string]: projectColor(project) }}
      onClick={() => {
        openProject(project.id);
        close();
      }}
      onContextMenu={(e) => onMenu(e, project)}
    >
      <span className="drawer-tile is-project" aria-hidden="true">
        <ProjectIcon project={project} size={20} />
      </span>
      <span className="drawer-text">
        <span className="drawer-name dv-ellipsis">{projectTitle(project)}</span>
        {sub && <span className="drawer-sub dv-ellipsis">{sub}</span>}
        <span className="drawer-bar" aria-hidden="true">
          <span style={{ width: `${s.percent ?? 0}%` }} />
        </span>
      </span>
      {elapsed && (
        <span className="drawer-running" aria-label={t('mobil3.runningSince', { value: elapsed })}>
          <Play size={12} aria-hidden="true" />
          {elapsed}
        </span>
      )}
    </button>
  );
}

export const MobileDrawer = memo(function MobileDrawer({ lang }: { lang: string }) {
  const route = useRoute();
  const scope = useListScope();
  const [query, setQuery] = useState('');
  const [openGroups, setOpenGroup] = useStoredFlags('sidebar:open', { active: true });
  const history = useHistory();
  const menu = useMenu();
  const panel = useRef<HTMLDivElement>(null);
  const now = useNow(30_000).getTime();
  const searching = query.trim() !== '';
  const groups = useFrame((s) => projectGroups(s, scope, query, groupTexts()), [], `${lang}|${scope}|${query}`, false);
  const stats = useFrame((s) => allRowStats(s, scope), {}, scope, false);
  const running = useFrame((s) => {
    const a = openActivity(s);
    return a ? `${a.projectId}|${a.start}` : '';
  }, '', '', false);
  const [runningId, runningStart] = running ? running.split('|') : [null, null];

  useBackClose(true, close);
  useEffect(() => {
    const back = document.activeElement as HTMLElement | null;
    // Not the search field: on a phone that would raise the keyboard over the list.
    panel.current?.querySelector<HTMLElement>('button')?.focus({ preventScroll: true });
    const off = onPlaceChange(close);
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !document.querySelector('.ui-menu')) close();
      else if (e.key === 'Tab') trapTab(e, panel.current);
    };
    window.addEventListener('keydown', key);
    return () => {
      off();
      window.removeEventListener('keydown', key);
      if (back?.isConnected) back.focus({ preventScroll: true });
    };
  }, []);

  const onMenu = (e: MouseEvent, project: Project) => menu.openAt(e, () => drawerProjectEntries(kitStore().getState(), project, pageHooks), projectTitle(project));
  const headless = groups.find((g) => g.head === null);
  const nothingAtAll = groups.every((g) => g.projects.length === 0);
  const empty = searching ? t('common.noResults') : scope === 'personal' ? t('common.nothingOpen') : t('common.noProjects');
  const undoText = history.undoLabel ? `${t('common.undo')}: ${history.undoLabel}` : t('common.undo');

  return (
    <div className="drawer-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      <div ref={panel} className="drawer mobile-drawer" role="dialog" aria-modal="true" aria-label={t('common.projects')}>
        <div className="drawer-brand">
          <span className="brand">
            <BrandMark />
          </span>
          <span className="titlebar-spacer" />
          <button type="button" className="app-icon-btn" aria-label={t('common.close')} data-tip={t('common.close')} onClick={close}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <label className="drawer-search">
          <Search size={16} aria-hidden="true" />
          <input type="search" enterKeyHint="search" value={query} placeholder={t('mobil3.searchProject')} aria-label={t('mobil3.searchProject')} onChange={(e) => setQuery(e.target.value)} />
        </label>
        <div className="drawer-scroll">
          <nav className="drawer-areas" aria-label={t('shell.areas')}>
            <AreaRow scope="personal" selected={route.scope === 'personal' && route.projectId === null} />
            <AreaRow scope="company" selected={route.scope === 'company' && route.projectId === null} />
          </nav>
          <h2 className="drawer-heading">{t('common.projects')}</h2>
          <div className="sidebar-scope drawer-scope" role="radiogroup" aria-label={t('shell.filterProjectList')}>
            {(
              [
                ['personal', t('common.mine')],
                ['company', t('common.all')],
              ] as const
            ).map(([value, label]) => (
              <button key={value} type="button" role="radio" aria-checked={scope === value} className={`sidebar-scope-btn${scope === value ? ' is-on' : ''}`} onClick={() => setListScope(value)}>
                {label}
              </button>
            ))}
          </div>
          {groups.map((g) => {
            if (g.head !== null && g.projects.length === 0) return null;
            const isOpen = g.head === null || groupOpen(g.key, openGroups, searching);
            return (
              <ProjectGroupView base="drawer-group" key={g.key} group={g} open={isOpen} onToggle={() => setOpenGroup(g.key, !isOpen)}>
                {g === headless && g.projects.length === 0 && (!searching || nothingAtAll) && <p className="sidebar-empty">{empty}</p>}
                <VirtualList
                  count={g.projects.length}
                  from={30}
                  estimate={58}
                  scrollRoot=".drawer-scroll"
                  itemKey={(i) => g.projects[i].id}
                  render={(i) => {
                    const p = g.projects[i];
                    return <ProjectRow project={p} stats={stats[p.id] ?? ''} selected={route.projectId === p.id} runningSince={runningId === p.id ? runningStart : null} now={now} onMenu={onMenu} />;
                  }}
                />
              </ProjectGroupView>
            );
          })}
        </div>
        <div className="drawer-foot">
          <button
            type="button"
            className="drawer-new"
            onClick={() => {
              close();
              openDialog({ type: 'new-project' });
            }}
          >
            <Plus size={18} aria-hidden="true" />
            {t('common.newProject')}
          </button>
          <button type="button" className="app-icon-btn" aria-label={undoText} data-tip={undoText} disabled={!history.canUndo} onClick={() => void undoStep()}>
            <Undo2 size={18} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="app-icon-btn"
            aria-label={t('common.templates')}
            data-tip={t('common.templates')}
            onClick={() => {
              navigate({ scope: 'company', projectId: null, tab: 'templates' });
              close();
            }}
          >
            <LayoutTemplate size={18} aria-hidden="true" />
          </button>
        </div>
        {menu.element}
      </div>
    </div>
  );
});

export default MobileDrawer;
