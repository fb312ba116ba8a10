// The sidebar's part in drag and drop and the item clipboard: project rows
// take dropped items (tasks, events, notes, contacts move there; mail is
// assigned), rows are dragged as projects, and a focused row copies as a
// project link (text and anchor).
import type { PointerEvent as ReactPointerEvent } from 'react';
import type { Project } from '../state/core/records';
import { kitStore } from '../kit/storeLink';
import { projectTitle } from '../state/domain/naming/naming';
import { t } from '../shell/lang';
import { currentRoute } from '../shell/navigation';
import { useClipSource, type ClipDescription } from './dnd/clipboard';
import { startItemDrag, useDropZone } from './dnd/engine';
import { appLink, linkHtml } from './dnd/links';
import { projectRowTarget } from './dnd/rules';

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

export function useProjectDrops() {
  const zone = useDropZone({
    resolve: (hit, payload) => {
      const row = hit.closest<HTMLElement>('.project-row[data-project]');
      if (!row) return null;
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
  const startDrag = (e: ReactPointerEvent, project: Project) =>
    startItemDrag(e, () => ({ kind: 'project', items: [{ kind: 'project', id: project.id, title: projectTitle(project) }] }));
  return { zone, startDrag };
}
