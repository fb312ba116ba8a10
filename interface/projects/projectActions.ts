// What a project's row and a selection of rows offer: the status label, the
// activity switch, archive and restore, and the menus built from them.
import type { MenuEntries } from '../kit/menu';
import { openDialog, toast } from '../kit/shellLinks';
import { getState, mutate, undo } from '../state/core/store';
import type { AppState } from '../state/core/records';
import { projectTitle } from '../state/domain/naming/naming';
import { assignProjectNumber, needsNumber } from '../state/domain/numbers/projectNumbers';
import { isPinned, setPinned } from '../state/domain/projects/pins';
import { kindLabel } from '../state/domain/workflow/workflow';
import { releaseMenuEntry, releaseProjects } from '../layout/frame';
import { pauseActivity, startActivity } from '../state/domain/tasks/timeclock';
import { t } from '../shell/lang';
import { navigate } from '../shell/navigation';
import type { Group } from './viewModel';

export function groupLabel(state: AppState, group: Group): string {
  if (group === 'active') return t('projects.active');
  if (group === 'archived') return t('common.archive');
  return kindLabel(state, group);
}


// Every row asks, and a large tree has tens of thousands of activities: the
// projects with an open activity of the user are found once per activity list.
const runningCache = new WeakMap<AppState['activities'], { me: string; ids: Set<string> }>();

function runningProjects(state: AppState): Set<string> {
  const hit = runningCache.get(state.activities);
  if (hit && hit.me === state.me) return hit.ids;
  const ids = new Set<string>();
  for (const a of state.activities) if (a.userId === state.me && !a.end && a.projectId) ids.add(a.projectId);
  runningCache.set(state.activities, { me: state.me, ids });
  return ids;
}

export function runningOn(state: AppState, projectId: string): boolean {
  return runningProjects(state).has(projectId);
}

export function toggleActivity(projectId: string) {
  const running = runningOn(getState(), projectId);
  mutate(t('common.activity'), (d) => (running ? pauseActivity(d) : startActivity(d, projectId, null)), { undoable: false });
}

function archiveProjects(ids: readonly string[], archived: boolean) {
  mutate(t(archived ? 'common.projectArchived' : 'common.projectRestored'), (d) => {
    for (const p of d.projects) if (ids.includes(p.id)) p.archived = archived;
  });
}

export function projectMenu(projectId: string): MenuEntries {
  const s = getState();
  const p = s.projects.find((x) => x.id === projectId);
  if (!p) return [];
  const running = runningOn(s, p.id);
  const pinned = isPinned(s, p.id);
  return [
    { label: t('common.open2'), onSelect: () => navigate({ projectId: p.id, scope: 'company' }) },
    { label: t(running ? 'common.pauseActivity' : 'common.startActivity'), onSelect: () => toggleActivity(p.id) },
    !p.archived && {
      label: t(pinned ? 'sidebar.unpin' : 'sidebar.pin'),
      onSelect: () => mutate(t(pinned ? 'sidebar.projectUnpinned' : 'sidebar.projectPinned'), (d) => setPinned(d, p.id, !pinned)),
    },
    'divider',
    { label: t('common.variablesRoles'), opens: true, onSelect: () => openDialog({ type: 'project-settings', projectId: p.id, section: 'variables' }) },
    needsNumber(s, p.id) && {
      label: t('projectNumber.assign'),
      onSelect: () => {
        let number = '';
        mutate(t('projectNumber.assign'), (d) => {
          number = assignProjectNumber(d, p.id);
        });
        if (number) toast(t('projectNumber.assigned', { number }), { label: t('common.undo'), run: () => undo() });
      },
    },
    { label: t('common.saveAsTemplate'), opens: true, onSelect: () => openDialog({ type: 'save-template', projectId: p.id }) },
    'divider',
    p.archived
      ? { label: t('common.restore'), onSelect: () => archiveProjects([p.id], false) }
      : {
          label: t('common.archive2'),
          onSelect: () => {
            archiveProjects([p.id], true);
            toast(t('common.archived2', { name: projectTitle(p) }), { label: t('common.undo'), run: () => undo() });
          },
        },
    releaseMenuEntry(p.id),
  ];
}

export function selectionMenu(ids: readonly string[], clear: () => void): MenuEntries {
  const s = getState();
  const all = s.projects.filter((p) => ids.includes(p.id));
  const restore = all.every((p) => p.archived);
  return [
    {
      label: restore ? t('projects.restoreAll', { count: all.length }) : t('projects.archiveAll', { count: all.length }),
      onSelect: () => {
        archiveProjects(ids, !restore);
        clear();
        toast(t(restore ? 'common.projectRestored' : 'common.projectArchived'), { label: t('common.undo'), run: () => undo() });
      },
    },
    { label: t('release.entry'), onSelect: () => void releaseProjects(all.map((p) => p.id)).then((done) => done && clear()) },
  ];
}
