// Drop rules: what a dragged item becomes on a target. The rules here are
// the ones whose targets exist in the frame itself: moving items onto a
// project row of the sidebar (or the drawer) and assigning mail to it.
import type { Project } from '../../state/core/records';
import { kitStore } from '../../kit/storeLink';
import { projectTitle } from '../../state/domain/naming/naming';
import { moveToProject as moveItemToProject } from '../../state/domain/tasks/taskItems';
import { linkFolderToProject } from '../../state/domain/mail/mailFolders';
import { t } from '../../shell/lang';
import { openProject } from '../../shell/navigation';
import { showToast } from '../toasts';
import type { DragPayload, DropTarget } from './engine';
import { projectDropOffer } from '../registry';

type Store = Pick<ReturnType<typeof kitStore>, 'getState' | 'mutate' | 'undoThis'>;

const MOVABLE = new Set(['task', 'event', 'contact', 'note']);

export function moveToProjectLabel(payload: DragPayload): string | null {
  switch (payload.kind) {
    case 'mailFolder':
      return t('mailview.dropFolderOnProject');
    case 'task':
    case 'event':
    case 'note':
      return t('dnd.moveToThisProject');
    case 'contact':
      return t('dnd.assignToProject');
    default:
      return null;
  }
}

function undoAction(store: Store) {
  const undo = store.undoThis();
  return { label: t('common.undo'), run: undo };
}

/** Moves the dragged items (or links the Outlook folders) to the project, as one undoable step with its toast. */
export function moveToProject(payload: DragPayload, projectId: string, store: Store = kitStore()): number {
  const project = store.getState().projects.find((p) => p.id === projectId);
  if (!project) return 0;
  const name = projectTitle(project);
  let moved = 0;
  if (payload.kind === 'mailFolder') {
    store.mutate(t('mail.folderLinkedUndo'), (d) => {
      for (const i of payload.items) if (linkFolderToProject(d, i.id, projectId)) moved += 1;
    });
    if (moved) showToast(`${t('files.quotedName', { name: payload.items[0].title })} → ${name}`, undoAction(store));
    return moved;
  }
  if (!MOVABLE.has(payload.kind)) return 0;
  store.mutate(t('dnd.movedToProject'), (d) => {
    for (const i of payload.items) if (moveItemToProject(d, payload.kind as 'task', i.id, projectId)) moved += 1;
  });
  if (!moved) {
    showToast(t('common.alreadyIn', { name }));
    return 0;
  }
  const what = payload.items.length > 1 ? t('dnd.items', { count: payload.items.length }) : t('files.quotedName', { name: payload.items[0].title });
  showToast(`${what} → ${name}`, undoAction(store));
  return moved;
}

/** Assigns the dragged conversations to the project. */
export function assignToProject(payload: DragPayload, projectId: string, store: Store = kitStore()): number {
  const project = store.getState().projects.find((p) => p.id === projectId);
  if (!project) return 0;
  let moved = 0;
  store.mutate(t('common.assign'), (d) => {
    for (const i of payload.items) if (moveItemToProject(d, 'mail', i.id, projectId)) moved += 1;
  });
  if (moved) showToast(`${payload.items.length > 1 ? t('dnd.items', { count: payload.items.length }) : t('files.quotedName', { name: payload.items[0].title })} → ${projectTitle(project)}`, undoAction(store));
  return moved;
}

/**
 * The target of a project row for the payload. Rows of other projects
 * spring open after the pointer rests on them; what an area registered for
 * the payload (files: the project drop) comes before the frame's own moves.
 */
export function projectRowTarget(project: Project, payload: DragPayload, currentProjectId: string | null, flash?: (id: string) => void): DropTarget | null {
  const key = `project:${project.id}`;
  const spring = project.id === currentProjectId ? undefined : () => openProject(project.id);
  const done = () => flash?.(project.id);
  if (payload.kind === 'mail') return { key, label: t('common.assign'), effect: 'move', spring, run: (p) => assignToProject(p, project.id) && done() };
  // Files and desktop files: the files area's project drop asks where in the project they go.
  const offer = projectDropOffer(payload, project.id);
  if (offer) return { key, label: offer.label, effect: offer.effect, spring, run: offer.run };
  const label = moveToProjectLabel(payload);
  if (label) return { key, label, effect: 'move', spring, run: (p) => moveToProject(p, project.id) && done() };
  return spring ? { key, label: '', spring } : null;
}
