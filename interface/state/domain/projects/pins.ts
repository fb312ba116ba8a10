// The person's pinned projects, in their own order.

import type { AppState, Project } from "../../core/records";
import { ensurePersonalSetup } from "../setup/setup";

function storedPins(state: AppState): string[] {
  return state.personalSetup?.[state.me]?.pinnedProjects ?? [];
}

function visible(state: AppState, id: string): Project | undefined {
  const project = state.projects.find((p) => p.id === id);
  return project && !project.archived ? project : undefined;
}

/** The pinned projects that exist and are not archived, in order. */
export function pinnedProjects(state: AppState): Project[] {
  return storedPins(state).map((id) => visible(state, id)).filter((p): p is Project => !!p);
}

export function isPinned(state: AppState, projectId: string): boolean {
  return storedPins(state).includes(projectId);
}

function store(state: AppState, ids: string[]): void {
  const record = ensurePersonalSetup(state);
  if (ids.length) record.pinnedProjects = ids;
  else delete record.pinnedProjects;
}

/** Pins before the visible pinned project at `position` (at the end when missing or past the end), or unpins. */
export function setPinned(state: AppState, projectId: string, pinned: boolean, position?: number): void {
  const ids = storedPins(state).filter((id) => id !== projectId && state.projects.some((p) => p.id === id));
  if (pinned) {
    const before = position === undefined ? undefined : pinnedProjects(state).filter((p) => p.id !== projectId)[position];
    const at = before ? ids.indexOf(before.id) : -1;
    if (at >= 0) ids.splice(at, 0, projectId);
    else ids.push(projectId);
  }
  store(state, ids);
}

/** Moves within the visible pinned list, clamped to its ends; answers whether it moved. */
export function movePinned(state: AppState, projectId: string, delta: number): boolean {
  const list = pinnedProjects(state).map((p) => p.id);
  const from = list.indexOf(projectId);
  if (from < 0) return false;
  const to = Math.min(list.length - 1, Math.max(0, from + delta));
  if (to === from) return false;
  list.splice(from, 1);
  setPinned(state, projectId, true, to);
  return true;
}

/** Pins right before another pinned project, or at the end for null. */
export function movePinnedBefore(state: AppState, projectId: string, beforeId: string | null): void {
  if (beforeId === projectId) return;
  const list = pinnedProjects(state).filter((p) => p.id !== projectId).map((p) => p.id);
  const at = beforeId === null ? -1 : list.indexOf(beforeId);
  setPinned(state, projectId, true, at < 0 ? undefined : at);
}
