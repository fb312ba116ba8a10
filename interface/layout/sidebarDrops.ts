// The sidebar's part in drag and drop and the item clipboard: project rows
// take dropped items (tasks, events, notes, contacts move there; mail is
// assigned), rows are dragged as projects, and a focused row copies as a
// project link (text and anchor).
import type { PointerEvent as ReactPointerEvent } from 'react';
import type { Project } from '../state/core/records';
import { kitStore } from '../kit/storeLink';
import { projectTitle } from '../state/domain/naming/naming';
import { isPinned, movePinnedBefore, pinnedProjects } from '../state/domain/projects/pins';
import { t } from '../shell/lang';
import { canOpenWindows, currentRoute } from '../shell/navigation';
import { openDialog } from './overlays';
import { useClipSource, type ClipDescription } from './dnd/clipboard';
import { onDragChange, startItemDrag, useDropZone, type DragPayload, type DropTarget, type Point } from './dnd/engine';
import { appLink, linkHtml } from './dnd/links';
import { projectRowTarget } from './dnd/rules';
import { openProjectOwnWindow } from './projectMenu';

const FLASH_MS = 900;

function flash(projectId: string): void {
  for (const row of document.querySelectorAll<HTMLElement>(`.project-row[data-project="${CSS.escape(projectId)}"]`)) {
    row.classList.remove('is-dropped');
    void row.offsetWidth;
    row.classList.add('is-dropped');
    setTimeout(() => row.classList.remove('is-dropped'), FLASH_MS);
  }
}

/** The clip of projects: per project its name and link; as HTML the links as anchors. */
export function describeProjects(projects: readonly Project[]): ClipDescription | null {
  if (!projects.length) return null;
  const links = projects.map((p) => ({ name: projectTitle(p), href: appLink(`/project/${p.id}/files`) }));
  return {
    label: t('shell.projectLink'),
    text: links.map((l) => `${l.name}\n${l.href}`).join('\n\n'),
    html: links.map((l) => linkHtml(l.href, l.name)).join('<br>'),
  };
}

function clearPinMarks(): void {
  for (const el of document.querySelectorAll('[data-pin-at]')) el.removeAttribute('data-pin-at');
}

onDragChange(clearPinMarks);

/**
 * Dragging one project inside the pinned group pins it (or moves its pin)
 * to the place under the pointer: before a row over its upper half, else
 * before the next pinned project; over the group outside rows, at the end.
 */
export function pinTarget(hit: Element, payload: DragPayload, point: Point): DropTarget | null {
  clearPinMarks();
  if (payload.kind !== 'project' || payload.items.length !== 1) return null;
  const group = hit.closest<HTMLElement>('.sidebar-group[data-group="pinned"]');
  if (!group) return null;
  const state = kitStore().getState();
  const id = payload.items[0].id;
  if (!state.projects.some((p) => p.id === id)) return null;
  const pinned = isPinned(state, id);
  const label = pinned ? t('sidebar.moveHere') : t('sidebar.pinHere');
  const drop = (beforeId: string | null) => () =>
    kitStore().mutate(pinned ? t('sidebar.pinnedMoved') : t('sidebar.projectPinned'), (d) => movePinnedBefore(d, id, beforeId));
  const row = hit.closest<HTMLElement>('.project-row[data-project]');
  if (!row || !group.contains(row)) return { key: 'pin:end', label, el: group, effect: 'move', run: drop(null) };
  const rowId = row.dataset.project!;
  const box = row.getBoundingClientRect();
  const upper = point.y < box.top + (box.bottom - box.top) / 2;
  const order = pinnedProjects(state).map((p) => p.id);
  const beforeId = upper ? rowId : (order[order.indexOf(rowId) + 1] ?? null);
  // The place under the pointer is the dragged project itself: nothing to do there.
  if (rowId === id || beforeId === id) return null;
  row.setAttribute('data-pin-at', upper ? 'before' : 'after');
  return { key: `pin:${rowId}:${upper ? 'before' : 'after'}`, label, el: row, effect: 'move', run: drop(beforeId) };
}

function newProjectTarget(payload: DragPayload): DropTarget {
  return {
    key: 'new-project-from-mail',
    label: t('projects.newFromMail'),
    effect: 'copy',
    run: () => openDialog({ type: 'new-project', fromConversation: payload.items[0].id }),
  };
}

export function useProjectDrops() {
  const zone = useDropZone({
    projects: true,
    resolve: (hit, payload, point) => {
      if (payload.kind === 'project') return pinTarget(hit, payload, point);
      const row = hit.closest<HTMLElement>('.project-row[data-project]');
      // One conversation dropped on the list outside rows and group heads starts a project from it.
      if (!row) return payload.kind === 'mail' && payload.items.length === 1 && !hit.closest('.app-group-head') ? newProjectTarget(payload) : null;
      const project = kitStore()
        .getState()
        .projects.find((p) => p.id === row.dataset.project);
      if (!project) return null;
      const target = projectRowTarget(project, payload, currentRoute().projectId, flash);
      return target && { ...target, el: row };
    },
  });
  useClipSource({
    kinds: ['project'],
    // Only a focused row copies (the engine asks the row itself); the open project alone is no selection.
    selection: () => null,
    describe: (_kind, ids) => {
      const want = new Set(ids);
      return describeProjects(kitStore().getState().projects.filter((p) => want.has(p.id)));
    },
  });
  // A row dragged out of the window opens the project in a window of its own at the drop point.
  const startDrag = (e: ReactPointerEvent, project: Project) =>
    startItemDrag(e, () => ({ kind: 'project', items: [{ kind: 'project', id: project.id, title: projectTitle(project) }] }), {
      onOutside: canOpenWindows() ? (at) => openProjectOwnWindow(project, at) : undefined,
    });
  return { zone, startDrag };
}
