// The user's downloads folder as a personal file root: set from the system's
// downloads folder (auto) or chosen by the user; the file mirror lists it.

import type { AppState } from "../../core/records";
import { downloadsRoot } from "./fileIntake";
import { forgetNodes } from "./fileForget";
import { rawList } from "../../core/indexes";

export function downloadsRootId(personId: string): string {
  return `root:local:downloads:${personId}`;
}

const norm = (p: string) => p.replace(/[/\\]+$/, "").toLowerCase();

/** Sets the downloads folder of this device; answers the root id. */
export function setDownloadsFolder(draft: AppState, input: { path: string; deviceId: string; label: string; auto: boolean }, now: Date): string {
  const me = draft.me;
  draft.personalSetup ??= {};
  const mine = (draft.personalSetup[me] ??= {} as never);
  const setup = mine as { downloads?: { from?: string }; since?: string; completedAt?: string };
  if (!setup.downloads?.from && !setup.since && !setup.completedAt) setup.downloads = { ...(setup.downloads ?? {}), from: now.toISOString() };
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
