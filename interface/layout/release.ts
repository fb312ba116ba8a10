// Releasing projects from the workspace: ask when a project still holds
// items in Microsoft 365, then release in one undoable step (the folder's
// release mark and the removal together, see the domain's release module),
// leave the project's page, and offer the undo in the toast. The global undo
// (Mod+Z) undoes the same step.
import type { AppState, Project } from '../state/core/records';
import { kitStore } from '../kit/storeLink';
import { projectTitle } from '../state/domain/naming/naming';
import type { ContentCounts } from '../state/domain/projects/folderProjects';
import { contentOf, dismissVanished as dismissIn, projectParts, projectsById, releaseIn } from '../state/domain/projects/release';
import { t } from '../shell/lang';
import { currentRoute, navigate } from '../shell/navigation';
import { askConfirm, type ConfirmRequest } from './confirm';
import { showToast } from './toasts';

export interface ReleaseDeps {
  store: Pick<ReturnType<typeof kitStore>, 'getState' | 'mutate' | 'undoThis'>;
  confirm: (request: ConfirmRequest) => Promise<boolean>;
  toast: typeof showToast;
  shownProject: () => string | null;
  leave: () => void;
}

const pageDeps = (): ReleaseDeps => ({
  store: kitStore(),
  confirm: askConfirm,
  toast: showToast,
  shownProject: () => currentRoute().projectId,
  leave: () => navigate({ scope: 'company', projectId: null, tab: 'projects', item: null }),
});

export function countsText(counts: ContentCounts): string {
  return (
    [
      ['release.tasks', counts.tasks],
      ['release.mails', counts.mails],
      ['release.events', counts.events],
      ['release.messages', counts.messages],
    ] as const
  )
    .filter(([, n]) => n > 0)
    .map(([key, count]) => t(key, { count }))
    .join(' · ');
}

/** What a project still holds in Microsoft 365. */
export function partsText(state: AppState, project: Project): string {
  const parts = projectParts(state, project);
  return [countsText(parts.counts), parts.plan && t('vanish.plan'), parts.channel && t('vanish.channel'), parts.notes && t('vanish.notes')].filter(Boolean).join(' · ');
}

/** Releases the projects; asks first when one of them still holds something. Answers whether it released. */
export async function releaseProjects(ids: readonly string[], deps: ReleaseDeps = pageDeps()): Promise<boolean> {
  const state = deps.store.getState();
  const projects = projectsById(state, ids);
  if (!projects.length) return false;
  const one = projects.length === 1;
  const lines = contentOf(state, ids).map(({ project, counts }) => `${projectTitle(project)}: ${countsText(counts)}`);
  if (lines.length) {
    const yes = await deps.confirm({
      title: one ? t('release.titleOne', { name: projectTitle(projects[0]) }) : t('release.titleMany', { count: projects.length }),
      confirm: t('release.confirm'),
      lead: t('release.stays'),
      lines,
    });
    if (!yes) return false;
  }
  const message = one ? t('release.doneOne', { name: projectTitle(projects[0]) }) : t('release.doneMany', { count: projects.length });
  const gone = new Set(projects.map((p) => p.id));
  deps.store.mutate(message, (d) => void releaseIn(d, [...gone]));
  const undo = deps.store.undoThis();
  const shown = deps.shownProject();
  if (shown && gone.has(shown)) deps.leave();
  deps.toast(message, {
    label: t('common.undo'),
    run: () => {
      undo();
      deps.toast(t('release.restored'));
    },
  });
  return true;
}

/** The project menus' entry. */
export function releaseMenuEntry(projectId: string) {
  return { label: t('release.entry'), onSelect: () => void releaseProjects([projectId]) };
}

/** Marks the vanished ones among the projects as seen. */
export async function dismissVanished(ids: readonly string[]): Promise<void> {
  const store = await import('../state/core/store');
  store.applyExternal((d) => dismissIn(d, ids));
}
