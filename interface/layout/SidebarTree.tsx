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

export function FolderTree({ rows, hideEmpty, onToggle, row }: {
  rows: readonly TreeRow[];
  hideEmpty: boolean;
  onToggle: (key: string, open: boolean) => void;
  row: (p: Project) => ReactNode;
}) {
  const company = useFrame((s) => s.company?.name ?? '', '');
  const menu = useMenu();
  return (
    <div className="sidebar-tree">
      {rows.map((r) => {
        if (r.type === 'projects')
          return (
            <div key={r.key} className="sidebar-folder-projects" style={{ ['--sb-depth' as string]: r.depth }}>
              {r.projects.map(row)}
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
