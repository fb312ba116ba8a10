// Releasing projects: the program stops managing a project without deleting
// anything. Its items stay in Microsoft 365 and its folder stays on disk; the
// folder's keys go on my released list, so that neither a pull nor a folder
// scan makes it a project again, and the project's records leave the tree.
//
// Both happen in one step, so that undoing the step (from the toast or with
// the global undo) brings back the project together with the folder's
// release mark. Were they two steps, undoing only the mark would leave the
// project gone and the next scan would create a bare project in its place.

import type { AppState, Project } from "../../core/records";
import { noteIntent } from "../../core/intents";
import { folderKeys } from "./projectCreate";
import { hasContent, projectContentCounts, releaseFolders, takeOutProjects, unreleaseFolders, type ContentCounts } from "./folderProjects";

/** The meaning of a release for the readers of a change: these projects were let go, not deleted. */
export const RELEASE_INTENT = "projects-released";

export function projectsById(state: AppState, ids: readonly string[]): Project[] {
  const want = new Set(ids);
  return state.projects.filter((p) => want.has(p.id));
}

/** The released-folder keys of the projects, without repetitions. */
export function releaseKeys(state: AppState, ids: readonly string[]): string[] {
  return [...new Set(projectsById(state, ids).flatMap((p) => folderKeys(state, p)))];
}

/** The projects that still hold something in Microsoft 365, with their counts (for the question before releasing). */
export function contentOf(state: AppState, ids: readonly string[]): { project: Project; counts: ContentCounts }[] {
  return projectsById(state, ids)
    .map((project) => ({ project, counts: projectContentCounts(state, project.id) }))
    .filter((x) => hasContent(x.counts));
}

/** Releases the projects inside one change: their keys on my list, their records out of the tree. Answers the keys. */
export function releaseIn(draft: AppState, ids: readonly string[]): string[] {
  const projects = projectsById(draft, ids).map((p) => p.id);
  if (!projects.length) return [];
  const keys = releaseKeys(draft, projects);
  releaseFolders(draft, keys);
  const saved = takeOutProjects(draft, projects);
  noteIntent({ kind: RELEASE_INTENT, ids: [...projects, ...saved.buckets.map((b) => b.id), ...saved.tasks.map((t) => t.id)] });
  return keys;
}

/** Takes keys off my released list again (the list member goes when it becomes empty). */
export function unreleaseIn(draft: AppState, keys: readonly string[]): void {
  unreleaseFolders(draft, keys);
}

/** Marks the vanished projects among the ids as seen. */
export function dismissVanished(draft: AppState, ids: readonly string[]): void {
  for (const p of projectsById(draft, ids)) if (p.vanishedAt) p.vanishSeen = true;
}

export interface ProjectParts {
  counts: ContentCounts;
  plan: boolean;
  channel: boolean;
  notes: boolean;
}

/** What a project still holds in Microsoft 365. */
export function projectParts(state: AppState, project: Project): ProjectParts {
  const extra = (project.graph?.extra ?? {}) as Record<string, unknown>;
  return {
    counts: projectContentCounts(state, project.id),
    plan: typeof extra.planId === "string" && !!extra.planId,
    channel: state.channels.some((c) => c.projectId === project.id && c.kind === "channel"),
    notes: !!project.noteSectionId || state.notebooks.some((n) => n.projectId === project.id),
  };
}
