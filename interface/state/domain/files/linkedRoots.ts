// Further folders of a project: each linked folder becomes a root of the
// project that the files view lists after the main root. Linking the same
// folder (by library, else by location in any case) again reuses its root.
import type { AppState, StorageLocation } from "../../core/records";
import { uid } from "../../core/ids";
import { msg } from "../shared/domainMessages";

export interface LinkInput {
  label?: string;
  /** The path as given (a local or network path, or a library address). */
  location?: string;
  /** This device's id and path, when linked on the desktop. */
  device?: { id: string; path: string };
  storage?: StorageLocation;
}

/** The last segment of a path given with slashes or backslashes. */
export function lastSegment(path: string): string {
  return path.replace(/[\\/]+$/, "").split(/[\\/]/).pop()?.trim() ?? "";
}

/** Adds (or reuses) a linked root of the project; answers its id, or null without the project. */
export function addLinkedRoot(state: AppState, projectId: string, input: LinkInput): string | null {
  if (!state.projects.some((p) => p.id === projectId)) return null;
  const location = input.location?.trim() || undefined;
  const mine = state.fileRoots.filter((r) => r.kind === "project" && r.projectId === projectId && r.linked);
  const same = mine.find((r) =>
    input.storage && r.storage
      ? r.storage.url === input.storage.url && r.storage.path === input.storage.path
      : !!location && !!r.location && r.location.toLowerCase() === location.toLowerCase(),
  );
  if (same) {
    if (input.device) same.localPaths = { ...(same.localPaths ?? {}), [input.device.id]: input.device.path };
    return same.id;
  }
  const order = mine.reduce((max, r) => Math.max(max, r.linked!.order), 0) + 1;
  const id = uid(`root:${projectId}:link`);
  state.fileRoots.push({
    id,
    kind: "project",
    projectId,
    label: input.label?.trim() || msg("common.folder"),
    ...(location ? { location } : {}),
    ...(input.device ? { localPaths: { [input.device.id]: input.device.path } } : {}),
    linked: { order },
    ...(input.storage ? { storage: input.storage } : {}),
  });
  return id;
}
