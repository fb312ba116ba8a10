// The sidebar's project-folder tree: the project bases with their groups as
// folders, each a toggle with its number of projects.
import type { ReactNode } from 'react';
import { Building2, ChevronDown, ChevronRight, Folder, User } from 'lucide-react';
import type { Project } from '../state/core/records';
import { useMenu } from '../kit/menu';
import { openDialog } from '../kit/shellLinks';
import { COMPANY_BASE } from '../state/domain/projects/projectBases';
import { t } from '../shell/lang';
import { useFrame } from './frameState';
import type { TreeRow } from './projectTree';
import { VirtualList } from './VirtualList';

/**
 * Project rows through the windowed list: the keyboard cursor's row is
 * brought into view, and the focused row stays rendered when it scrolls away.
 * Windows start at 30 rows, not the list's usual 120: the sidebar holds
 * several groups at once, and a large company's groups of 60–170 projects
 * would otherwise draw 150 rows whose painting made scrolling stutter.
 */
export function ProjectRows({ projects, row, cursor, focused }: { projects: readonly Project[]; row: (p: Project) => ReactNode; cursor: string | null; focused: string | null }) {
  const at = (id: string | null) => {
    if (id === null) return undefined;
    const i = projects.findIndex((p) => p.id === id);
    return i < 0 ? undefined : i;
  };
  return (
    <VirtualList
      count={projects.length}
      render={(i) => row(projects[i])}
      itemKey={(i) => projects[i].id}
      estimate={46}
      from={30}
      scrollRoot=".sidebar-list"
      reveal={at(cursor)}
      keep={at(focused)}
    />
  );
}

export function FolderTree({ rows, hideEmpty, onToggle, row, cursor, focused }: {
  rows: readonly TreeRow[];
  hideEmpty: boolean;
  onToggle: (key: string, open: boolean) => void;
  row: (p: Project) => ReactNode;
  cursor: string | null;
  focused: string | null;
}) {
  const company = useFrame((s) => s.company?.name ?? '', '');
  const menu = useMenu();
  return (
    <div className="sidebar-tree">
      {rows.map((r) => {
        if (r.type === 'projects')
          return (
            <div key={r.key} className="sidebar-folder-projects" style={{ ['--sb-depth' as string]: r.depth }}>
              <ProjectRows projects={r.projects} row={row} cursor={cursor} focused={focused} />
            </div>
          );
        const isBase = r.type === 'base';
        const tip = isBase
          ? r.base.id === COMPANY_BASE
            ? t('projectFolders.companyBaseTip', { company: company || t('common.company') })
            : t('projectFolders.personalBaseTip')
          : undefined;
        const depth = isBase ? 0 : r.depth;
        return (
          <div key={r.key} className={`sidebar-folder${isBase ? ' is-base' : ''}`} data-folder={r.key} style={{ ['--sb-depth' as string]: depth }}>
            <button
              type="button"
              className="sidebar-folder-head"
              aria-expanded={r.open}
              data-tip={tip}
              onClick={() => onToggle(r.key, !r.open)}
              onContextMenu={
                isBase
                  ? (e) => {
                      e.preventDefault();
                      menu.openAt(e, () => [{ label: t('sidebar.manageProjectFolders'), onSelect: () => openDialog({ type: 'project-folders' }) }], r.base.name);
                    }
                  : undefined
              }
            >
              {r.open ? <ChevronDown size={13} aria-hidden="true" /> : <ChevronRight size={13} aria-hidden="true" />}
              {isBase ? (
                r.base.scope === 'company' ? <Building2 size={13} aria-hidden="true" /> : <User size={13} aria-hidden="true" />
              ) : (
                <Folder size={13} aria-hidden="true" />
              )}
              <span className="dv-ellipsis">{isBase ? r.base.name : r.group.name}</span>
              <span className="app-group-count app-num">{r.count}</span>
            </button>
            {isBase && r.open && r.empty && <p className="sidebar-empty">{hideEmpty ? t('common.nothingOpen') : t('common.noProjects')}</p>}
          </div>
        );
      })}
      {menu.element}
    </div>
  );
}
