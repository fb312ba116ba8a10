// Downloads and intake folders of the file tree.

import type { AppState, FileNode, FileRoot } from "../../core/records";
import { digestValue } from "../../core/indexes";
import { ensureSetup } from "../setup/setup";
import { hasSetupRight } from "../setup/rights";
import { COMPANY_ROOT, personalRootId, nodeById, liveChildrenRaw } from "./fileLookups";

// ------------------------------------------------------------ downloads

/** Which downloads count: "all", "off", or (absent) those since the user's start. */
export function downloadsCountMode(state: AppState, personId: string = state.me): "since" | "all" | "off" {
  const count = state.personalSetup?.[personId]?.downloads?.count;
  return count === "off" || count === "all" ? count : "since";
}

/** The person's extra root for the downloads folder. */
export function downloadsRoot(state: AppState, personId: string = state.me): FileRoot | undefined {
  return state.fileRoots.find((r) => r.kind === "personal" && r.ownerId === personId && r.extra?.preset === "downloads");
}

const PARTIAL = /\.(crdownload|part|partial|tmp|temp|download|opdownload|!ut|aria2)$/i;

function itemTime(node: FileNode): string {
  const a = node.createdAt ?? "";
  const b = node.modifiedAt ?? "";
  return a > b ? a : b;
}

function doneMarks(state: AppState): Record<string, string> {
  const done = state.personalSetup?.[state.me]?.downloads?.done;
  return done && typeof done === "object" ? (done as Record<string, string>) : {};
}

/** Marked done under its lower-cased name at or after the item's time. */
export function isDownloadDone(state: AppState, node: FileNode): boolean {
  const mark = doneMarks(state)[node.name.toLowerCase()];
  return typeof mark === "string" && mark >= itemTime(node);
}

function countsAsOpen(state: AppState, n: FileNode, mode: "since" | "all", start: string | undefined): boolean {
  if (n.hidden || n.name.startsWith(".") || n.name.startsWith("~") || PARTIAL.test(n.name)) return false;
  if (mode === "since" && start && itemTime(n) < start) return false;
  return !isDownloadDone(state, n);
}

function countStart(state: AppState): string | undefined {
  const personal = state.personalSetup?.[state.me];
  return personal?.since ?? personal?.completedAt ?? personal?.downloads?.from;
}

/** A live item at the top of my downloads folder. */
export function isDownloadsTop(state: AppState, node: FileNode): boolean {
  const root = downloadsRoot(state);
  if (!root || node.rootId !== root.id || node.trashedAt) return false;
  return !node.parentId || nodeById(state, node.parentId)?.rootId !== root.id;
}

/** One of the open downloads that are counted next to my name. */
export function isOpenDownload(state: AppState, node: FileNode): boolean {
  const mode = downloadsCountMode(state);
  return mode !== "off" && isDownloadsTop(state, node) && countsAsOpen(state, node, mode, countStart(state));
}

/** The new items of my downloads folder: top-level, live, visible, finished, since my start (unless all count), not marked done. */
export function openDownloads(state: AppState): FileNode[] {
  const root = downloadsRoot(state);
  const mode = downloadsCountMode(state);
  if (!root || mode === "off") return [];
  const start = countStart(state);
  return liveChildrenRaw(state, root.id, null).filter((n) => countsAsOpen(state, n, mode, start));
}

export function downloadsCount(state: AppState): number {
  if (!downloadsRoot(state) || downloadsCountMode(state) === "off") return 0;
  const stored = digestValue(state, `dl|${state.me}`, "files");
  if (typeof stored === "number") return stored;
  return openDownloads(state).length;
}

// ------------------------------------------------------------ intake folders

export type IntakeScope = "personal" | "company";

/** "personal" in my own root, "company" in the company root, else none. */
export function rootScope(state: AppState, node: FileNode): IntakeScope | undefined {
  if (node.rootId === personalRootId(state.me)) return "personal";
  if (node.rootId === COMPANY_ROOT) return "company";
  return undefined;
}

export function intakeFolders(state: AppState, scope: IntakeScope, personId: string = state.me): string[] {
  const list = scope === "personal" ? state.personalSetup?.[personId]?.intakeFolders : state.setup?.intakeFolders;
  return (list ?? []).filter((x): x is string => typeof x === "string");
}

export function isIntakeFolder(state: AppState, folderId: string): boolean {
  const node = nodeById(state, folderId);
  const scope = node && rootScope(state, node);
  return !!scope && intakeFolders(state, scope).includes(folderId);
}

/** My own folders always; the company's only with the right to edit templates. */
export function canEditIntake(state: AppState, node: FileNode): boolean {
  const scope = rootScope(state, node);
  if (scope === "personal") return true;
  if (scope === "company") return hasSetupRight(state, "editTemplates");
  return false;
}

export function setIntakeFolder(state: AppState, folderId: string, on: boolean): void {
  const node = nodeById(state, folderId);
  if (!node || node.kind !== "folder" || !canEditIntake(state, node)) return;
  const scope = rootScope(state, node)!;
  const current = intakeFolders(state, scope);
  const next = on ? (current.includes(folderId) ? current : [...current, folderId]) : current.filter((id) => id !== folderId);
  if (scope === "personal") {
    state.personalSetup ??= {};
    const record = (state.personalSetup[state.me] ??= {});
    if (next.length) record.intakeFolders = next;
    else delete record.intakeFolders;
  } else {
    const setup = ensureSetup(state);
    if (next.length) setup.intakeFolders = next;
    else delete setup.intakeFolders;
  }
}
