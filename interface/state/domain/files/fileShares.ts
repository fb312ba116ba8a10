// Versions and shares of file nodes.

import type { AppState, FileContent, FileNode, FileShare } from "../../core/records";
import { uid } from "../../core/ids";
import { msg } from "../shared/domainMessages";
import { nodeWebUrl } from "../m365/m365Links";
import { nodeById, rootById, isInTrash } from "./fileLookups";
import { addVersion } from "./fileChanges";

// ------------------------------------------------------------ versions and shares

export interface VersionEntry {
  id: string;
  number: string;
  at: string;
  by: string;
  size: number;
  current: boolean;
}

/** The stored versions numbered 1.0, 2.0 … and the present content as the last number, newest first. */
export function versionList(node: FileNode): VersionEntry[] {
  const stored = node.versions ?? [];
  const out: VersionEntry[] = stored.map((v, i) => ({ id: v.id, number: `${i + 1}.0`, at: v.at, by: v.by, size: v.size, current: false }));
  out.push({ id: "current", number: `${stored.length + 1}.0`, at: node.modifiedAt ?? "", by: node.modifiedBy ?? "", size: node.size ?? 0, current: true });
  return out.reverse();
}

export function versionContent(node: FileNode, versionId: string): FileContent | undefined {
  if (versionId === "current") return node.content;
  return node.versions?.find((v) => v.id === versionId)?.content;
}

/** Brings back an earlier version; the present content becomes a version itself. */
export function restoreVersion(state: AppState, nodeId: string, versionId: string, at: Date | string = new Date()): void {
  const node = nodeById(state, nodeId);
  const chosen = node?.versions?.find((v) => v.id === versionId);
  if (!node || !chosen) return;
  const content = chosen.content ? (JSON.parse(JSON.stringify(chosen.content)) as FileContent) : undefined;
  const size = chosen.size;
  addVersion(node);
  if (content) node.content = content;
  else delete node.content;
  node.size = size;
  node.modifiedAt = new Date(at).toISOString();
  node.modifiedBy = state.me;
}

export interface ShareOptions {
  scope: "org" | "people";
  edit: boolean;
  peopleIds?: string[];
}

/** Adds a share link (or answers the identical one); nothing for a missing or trashed node or a people share without people. */
export function createShare(state: AppState, nodeId: string, options: ShareOptions, at: Date | string = new Date()): FileShare | undefined {
  const node = nodeById(state, nodeId);
  if (!node || isInTrash(state, node)) return undefined;
  const known = new Set(state.people.map((p) => p.id));
  const peopleIds = options.scope === "people" ? [...new Set((options.peopleIds ?? []).filter((id) => known.has(id)))] : [];
  if (options.scope === "people" && !peopleIds.length) return undefined;
  const sameSet = (a: readonly string[]) => a.length === peopleIds.length && peopleIds.every((id) => a.includes(id));
  const same = node.shares?.find((s) => s.scope === options.scope && s.edit === !!options.edit && (options.scope === "org" || sameSet(s.peopleIds ?? [])));
  // Plain copies: the answer must outlive the change it was made in.
  if (same) return JSON.parse(JSON.stringify(same)) as FileShare;
  const share: FileShare = { id: uid("sh"), scope: options.scope, edit: !!options.edit, createdAt: new Date(at).toISOString(), createdBy: state.me, peopleIds };
  node.shares = [...(node.shares ?? []), share];
  return { ...share, peopleIds: [...peopleIds] };
}

export function removeShare(state: AppState, nodeId: string, shareId: string): void {
  const node = nodeById(state, nodeId);
  if (!node?.shares) return;
  const rest = node.shares.filter((s) => s.id !== shareId);
  if (rest.length) node.shares = rest;
  else delete node.shares;
}

export function shareUrl(state: AppState, node: FileNode, share: FileShare): string {
  const root = rootById(state, node.rootId);
  const base = root ? nodeWebUrl(state, root, node) : "";
  return `${base}?share=${share.id}&e=${share.edit ? "edit" : "view"}`;
}

export function shareLabel(state: AppState, share: FileShare): string {
  const who =
    share.scope === "org"
      ? msg("files.peopleIn", { name: state.company?.name ?? "" })
      : (share.peopleIds ?? [])
          .map((id) => state.people.find((p) => p.id === id)?.name.split(/\s+/)[0])
          .filter(Boolean)
          .join(", ");
  return `${who} · ${msg(share.edit ? "common.edit" : "common.show")}`;
}
