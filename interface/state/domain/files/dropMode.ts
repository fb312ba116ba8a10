// Whether a drop copies or moves: the modifier keys decide first, a drop from
// another window copies, and otherwise items move when they stay on the same
// storage (the same library, share, drive or volume) and copy when they leave it.

import type { AppState, FileRoot } from "../../core/records";
import { rawList } from "../../core/indexes";

/** The part of a path that a move within stays a rename on. */
export function volumeKey(path: string): string {
  const p = path.trim();
  const drive = /^([A-Za-z]):/.exec(p);
  if (drive) return `${drive[1].toLowerCase()}:`;
  const unc = /^\\\\([^\\/]+)[\\/]([^\\/]+)/.exec(p);
  if (unc) return `\\\\${unc[1]}\\${unc[2]}`.toLowerCase();
  const m = /^(\/run\/media\/[^/]+\/[^/]+|\/media\/[^/]+\/[^/]+|\/mnt\/[^/]+|\/Volumes\/[^/]+)/.exec(p);
  return m ? m[1] : "/";
}

/** Which storage a root's files live on, in lower case. */
export function storageIdentity(root: FileRoot, deviceId: string): string {
  const s = root.storage as (FileRoot["storage"] & { driveId?: string }) | undefined;
  if (s) {
    if (s.kind === "network") return `net:${s.site}\\${s.library}`.toLowerCase();
    if (s.url) return `lib:${s.url.replace(/\/+$/, "")}`.toLowerCase();
    if (s.driveId) return `drive:${s.driveId}`.toLowerCase();
    return `lib:${s.site}/${s.library}`.toLowerCase();
  }
  const local = root.localPaths?.[deviceId] ?? Object.values(root.localPaths ?? {})[0];
  if (local) return `vol:${volumeKey(local)}`.toLowerCase();
  if (root.kind === "personal") return `personal:${root.ownerId ?? ""}`.toLowerCase();
  return "company";
}

export interface DropKeys {
  ctrlKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
  metaKey?: boolean;
}

export function dropMode(state: AppState, ids: readonly string[], target: { rootId: string }, keys: DropKeys, deviceId: string, options: { otherWindow?: boolean } = {}): "copy" | "move" {
  const copyKey = (keys.ctrlKey || keys.altKey) && !keys.shiftKey && !keys.metaKey;
  const moveKey = (keys.shiftKey || keys.metaKey) && !keys.ctrlKey && !keys.altKey;
  if (copyKey) return "copy";
  if (moveKey) return "move";
  if (options.otherWindow) return "copy";
  const rootOf = (id: string) => state.fileRoots.find((r) => r.id === id);
  const targetRoot = rootOf(target.rootId);
  if (!targetRoot) return "copy";
  const want = storageIdentity(targetRoot, deviceId);
  const files = rawList(state.files);
  for (const id of ids) {
    const node = files.find((f) => f.id === id);
    if (!node) continue;
    const root = rootOf(node.rootId);
    if (!root || storageIdentity(root, deviceId) !== want) return "copy";
  }
  return "move";
}
