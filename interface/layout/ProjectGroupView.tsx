// One group of the project list (pinned, a year, the archive …): a head that folds it, with its
// count, or just its rows when the group has no head. The sidebar and the phone drawer share it;
// `base` names their own class, which their styles and drop rules look for.
import type { ReactNode } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { ProjectGroup } from './projectList';

export function ProjectGroupView({ base, group, open, onToggle, children }: { base: 'sidebar-group' | 'drawer-group'; group: ProjectGroup; open: boolean; onToggle: () => void; children: ReactNode }) {
  if (group.head === null) return <div className={`${base} is-headless`}>{children}</div>;
  return (
    <div className={base} data-group={group.key}>
      <button type="button" className="app-group-head" aria-expanded={open} onClick={onToggle}>
        {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
        <span className="dv-ellipsis">{group.head}</span>
        <span className="app-group-count app-num">{group.projects.length}</span>
      </button>
      {open && children}
    </div>
  );
}
