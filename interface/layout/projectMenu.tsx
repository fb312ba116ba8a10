// The project menu of the sidebar's rows and its pieces the phone drawer
// shares: the pin entries, the number entry and assigning a number.
import { Hash } from 'lucide-react';
import type { AppState, Project } from '../state/core/records';
import type { MenuEntries, MenuEntry } from '../kit/menu';
import { openDialog, toast } from '../kit/shellLinks';
import { kitStore } from '../kit/storeLink';
import { shortcutLabel } from '../kit/shortcut';
import { projectTitle, renamePlan } from '../state/domain/naming/naming';
import { assignProjectNumber, needsNumber } from '../state/domain/numbers/projectNumbers';
import { isPinned, movePinned, pinnedProjects, setPinned } from '../state/domain/projects/pins';
import { openActivity, pauseActivity, startActivity } from '../state/domain/tasks/timeclock';
import { t } from '../shell/lang';
import { canOpenWindows, currentRoute, navigate, openProject, openProjectWindow, projectHref } from '../shell/navigation';
import { copyItems } from './dnd/clipboard';
import { releaseMenuEntry } from './release';
import { automationMenuEntry } from './automationEntry';
import { askProjectIcon } from './PaletteHost';
import { setPropsPeek } from './uiState';
import { hasCommand, runCommand } from './registry';

export function pinMenuItems(state: AppState, project: Project): MenuEntries {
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

/** Gives the project its next number; the toast offers to align its names when some could follow. */
export function assignNumber(projectId: string): void {
  const store = kitStore();
  let number = '';
  store.mutate(t('projectNumber.assign'), (d) => {
    number = assignProjectNumber(d, projectId);
  });
  if (!number) return;
  const align = renamePlan(store.getState(), [projectId]).some((e) => e.renamable);
  const undo = store.undoThis();
  toast(
    t('projectNumber.assigned', { number }),
    align ? { label: t('projectNumber.alignNames'), run: () => openDialog({ type: 'rename-objects', projectIds: [projectId] }) } : { label: t('common.undo'), run: undo },
  );
}

export function numberMenuItem(state: AppState, project: Project): MenuEntry | null {
  if (!needsNumber(state, project.id)) return null;
  return { label: t('projectNumber.assign'), icon: <Hash size={15} aria-hidden="true" />, onSelect: () => assignNumber(project.id) };
}

export function setArchived(project: Project, archived: boolean): void {
  const store = kitStore();
  if (!archived) {
    store.mutate(t('common.projectRestored'), (d) => {
      const p = d.projects.find((x) => x.id === project.id);
      if (p) p.archived = false;
    });
    return;
  }
  store.mutate(t('common.projectArchived'), (d) => {
    const p = d.projects.find((x) => x.id === project.id);
    if (p) p.archived = true;
  });
  toast(t('common.archived2', { name: projectTitle(project) }), { label: t('common.undo'), run: () => setArchived(project, false) });
}

/** Opens the project in a window of its own, on its remembered tab; at a screen point when dragged out. */
export function openProjectOwnWindow(project: Project, at?: { x: number; y: number }): void {
  void openProjectWindow(project.id, projectTitle(project), projectHref(project.id), at);
}

export function toggleProjectActivity(projectId: string): void {
  const store = kitStore();
  const running = openActivity(store.getState());
  if (running?.projectId === projectId) store.mutate(t('common.activityPaused'), (d) => pauseActivity(d), { undoable: false });
  else store.mutate(t('common.activityStarted'), (d) => startActivity(d, projectId, null), { undoable: false });
}

export interface RowMenuHooks {
  rename(projectId: string): void;
}

/** The sidebar row's menu, in its fixed order. */
export function projectMenuEntries(state: AppState, project: Project, hooks: RowMenuHooks): MenuEntries {
  const id = project.id;
  const running = openActivity(state)?.projectId === id;
  return [
    canOpenWindows() && { label: t('fenster.open'), onSelect: () => openProjectOwnWindow(project) },
    {
      label: t('common.properties'),
      onSelect: () => {
        if (currentRoute().projectId !== id) openProject(id);
        setPropsPeek(true);
      },
    },
    { label: running ? t('common.pauseActivity') : t('common.startActivity'), onSelect: () => toggleProjectActivity(id) },
    ...pinMenuItems(state, project),
    'divider',
    { label: t('common.rename'), shortcut: 'F2', onSelect: () => hooks.rename(id) },
    { label: t('common.iconAndColor'), onSelect: () => askProjectIcon(id) },
    { label: t('common.variablesRoles'), onSelect: () => openDialog({ type: 'project-settings', projectId: id, section: 'variables' }) },
    numberMenuItem(state, project),
    { label: t('common.saveAsTemplate'), onSelect: () => openDialog({ type: 'save-template', projectId: id }) },
    automationMenuEntry(state, 'project', id),
    hasCommand('files.linkFolder') && { label: t('folderProjects.linkTitle'), onSelect: () => runCommand('files.linkFolder', id) },
    'divider',
    { label: t('shell.openInTeamsChannel'), onSelect: () => navigate({ projectId: id, tab: 'chat', item: null }) },
    { label: t('common.copyLink'), shortcut: shortcutLabel('Mod C'), onSelect: () => void copyItems('copy', 'project', [id]) },
    'divider',
    project.archived ? { label: t('common.restore'), onSelect: () => setArchived(project, false) } : { label: t('common.archive2'), onSelect: () => setArchived(project, true) },
    releaseMenuEntry(id),
  ];
}
