// The user's downloads folder as a personal file root: set from the system's
// downloads folder (auto) or chosen by the user; the file mirror lists it.

import type { AppState, FileNode } from "../../core/records";
import { downloadsRoot, isDownloadsTop } from "./fileIntake";
import { forgetNodes } from "./fileForget";
import { rawList } from "../../core/indexes";
import { liveChildrenRaw, resolveTarget, rootById, type FileTarget } from "./fileLookups";
import { transferNodes } from "./fileChanges";
import type { ConflictChoice, TransferMode } from "./fileReads";

export function downloadsRootId(personId: string): string {
  return `root:local:downloads:${personId}`;
}

const norm = (p: string) => p.replace(/[/\\]+$/, "").toLowerCase();

type DownloadsSetup = { downloads?: { from?: string; count?: "all" | "off"; done?: unknown }; since?: string; completedAt?: string };

function mySetup(draft: AppState, now: Date): DownloadsSetup {
  draft.personalSetup ??= {};
  const setup = (draft.personalSetup[draft.me] ??= {} as never) as DownloadsSetup;
  // Downloads count from the first use on, unless the user's start says since when.
  if (!setup.downloads?.from && !setup.since && !setup.completedAt) setup.downloads = { ...(setup.downloads ?? {}), from: now.toISOString() };
  return setup;
}

/** Which downloads count next to the user's name. */
export function setDownloadsCount(draft: AppState, mode: "since" | "all" | "off", now: Date): void {
  const setup = mySetup(draft, now);
  const downloads = { ...(setup.downloads ?? {}) };
  if (mode === "since") delete downloads.count;
  else downloads.count = mode;
  setup.downloads = downloads;
}

/**
 * Marks downloads as sorted (done) or open again, by lower-cased name. Marks
 * of names no longer at the top of the downloads folder are dropped first.
 */
export function markDownloadsDone(draft: AppState, nodes: readonly FileNode[], done: boolean, now: Date): void {
  const root = downloadsRoot(draft);
  if (!root) return;
  const setup = mySetup(draft, now);
  const old = setup.downloads?.done;
  const present = new Set(liveChildrenRaw(draft, root.id, null).map((n) => n.name.toLowerCase()));
  const marks: Record<string, string> = {};
  if (old && typeof old === "object") for (const [name, at] of Object.entries(old as Record<string, unknown>)) if (present.has(name) && typeof at === "string") marks[name] = at;
  for (const n of nodes) {
    const key = n.name.toLowerCase();
    if (done) marks[key] = now.toISOString();
    else delete marks[key];
  }
  const downloads = { ...(setup.downloads ?? {}) };
  if (Object.keys(marks).length) downloads.done = marks;
  else delete downloads.done;
  setup.downloads = downloads;
}

/** Moves or copies; a copy into a project marks the copied downloads as sorted. */
export function transferWithDownloads(draft: AppState, ids: readonly string[], target: FileTarget, mode: TransferMode, onConflict?: ConflictChoice, now: Date = new Date()): string[] {
  if (mode === "copy" && rootById(draft, resolveTarget(draft, target).rootId)?.kind === "project") {
    const byId = new Set(ids);
    const tops = rawList(draft.files).filter((f) => byId.has(f.id) && isDownloadsTop(draft, f));
    if (tops.length) markDownloadsDone(draft, tops, true, now);
  }
  return transferNodes(draft, ids, target, mode, onConflict);
}

/** Sets the downloads folder of this device; answers the root id. */
export function setDownloadsFolder(draft: AppState, input: { path: string; deviceId: string; label: string; auto: boolean }, now: Date): string {
  const me = draft.me;
  mySetup(draft, now);
  const root = downloadsRoot(draft, me);
  if (root) {
    const extra = root.extra!;
    if (root.localPaths?.[input.deviceId] === input.path) {
      if (input.auto) extra.auto = true;
      else delete extra.auto;
      return root.id;
    }
    root.location = input.path;
    root.localPaths = { ...(root.localPaths ?? {}), [input.deviceId]: input.path };
    if (input.auto) extra.auto = true;
    else delete extra.auto;
    // The old folder's records go without touching it: the mirror lists the new folder.
    forgetNodes(
      draft,
      rawList(draft.files)
        .filter((f) => f.rootId === root.id)
        .map((f) => f.id),
    );
    return root.id;
  }
  const order = Math.max(0, ...draft.fileRoots.filter((r) => r.kind === "personal" && r.ownerId === me && r.extra).map((r) => r.extra!.order + 1));
  const id = downloadsRootId(me);
  draft.fileRoots.push({
    id,
    kind: "personal",
    ownerId: me,
    label: input.label,
    location: input.path,
    localPaths: { [input.deviceId]: input.path },
    extra: { order, preset: "downloads", ...(input.auto ? { auto: true } : {}) },
  });
  return id;
}

/** Whether the system's downloads folder should replace the stored one (counting on, not chosen by the user, a different path). */
export function detectNeeded(state: AppState, deviceId: string, systemPath: string | null): boolean {
  if (!systemPath) return false;
  if (state.personalSetup?.[state.me]?.downloads?.count === "off") return false;
  const root = downloadsRoot(state);
  const stored = root?.localPaths?.[deviceId];
  if (root && stored && !root.extra?.auto) return false;
  return !stored || norm(stored) !== norm(systemPath);
}
