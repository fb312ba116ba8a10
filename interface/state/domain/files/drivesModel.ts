// Drives as browse roots: every drive the host lists becomes a personal file
// root of the user that is listed live and not indexed unless the user
// includes it in search; it remembers when the drive was last seen and can be
// pinned to stay while the drive is away.

import type { AppState, FileNode, FileRoot } from "../../core/records";
import { rawList } from "../../core/indexes";
import { ancestorsOf } from "./fileLookups";
import { msg } from "../shared/domainMessages";

export interface Drive {
  path: string;
  label?: string;
  letter?: string;
  kind: "fixed" | "removable" | "network" | "optical" | string;
  system?: boolean;
  volume: string;
  fs?: string;
  total?: number;
  free?: number;
}

export interface DriveInfo {
  volume: string;
  name?: string;
  kind: string;
  lastSeen: string;
  deviceId?: string;
  letter?: string;
  system?: boolean;
  pinned?: boolean;
  sub?: string;
  search?: boolean;
}

const HOUR = 3_600_000;
const clean = (s: string) => s.replace(/[^A-Za-z0-9_-]/g, "_");

export function driveRootId(volume: string): string {
  return `root:drive:${clean(volume)}`;
}

export function driveOf(root: FileRoot): DriveInfo | undefined {
  return root.drive as DriveInfo | undefined;
}

export function isDriveRoot(root: FileRoot): boolean {
  const d = driveOf(root);
  return !!d && !d.sub;
}

/**
 * Whether items of this root have no desktop trash to go to: a drive other
 * than a fixed one (a stick, a network or optical drive), a root on network
 * storage, or a root reached over a UNC path. Deleting there is for good.
 */
export function withoutRecycleBin(root: FileRoot, localPath: string | undefined): boolean {
  const d = driveOf(root);
  if (d && d.kind !== "fixed") return true;
  if (root.storage?.kind === "network") return true;
  return !!localPath && localPath.startsWith("\\\\");
}

export function driveLabel(d: { label?: string; name?: string; kind: string; letter?: string }): string {
  const name =
    d.label || d.name || msg(d.kind === "removable" ? "drives.usbDrive" : d.kind === "network" ? "drives.networkDrive" : d.kind === "optical" ? "drives.opticalDrive" : "drives.localDisk");
  return d.letter ? msg("drives.withLetter", { name, letter: d.letter }) : name;
}

export function driveFor(root: FileRoot, drives: readonly Drive[]): Drive | undefined {
  const d = driveOf(root);
  return d ? drives.find((x) => x.volume === d.volume) : undefined;
}

function joinSub(path: string, sub: string, sep: string): string {
  const head = path.replace(/[/\\]+$/, "");
  const tail = sub.replace(/^[/\\]+/, "").split(/[/\\]+/).filter(Boolean).join(sep);
  return tail ? `${head}${sep}${tail}` : path;
}

/** Keeps the drive roots in step with the drive list; answers whether anything changed. */
export function applyDrives(draft: AppState, drives: readonly Drive[], deviceId: string, sep: string, options: { now: Date; mirror: boolean }): boolean {
  const before = JSON.stringify(draft.fileRoots);
  const nowIso = options.now.toISOString();
  const nowMs = options.now.getTime();
  const knownVolumes = new Set<string>();
  const removed = new Set<string>();
  const roots: FileRoot[] = [];
  for (const root of draft.fileRoots) {
    const d = driveOf(root);
    if (!d) {
      roots.push(root);
      continue;
    }
    const live = drives.find((x) => x.volume === d.volume);
    const info: DriveInfo = { ...d };
    const next: FileRoot = { ...root, drive: info };
    if (live) {
      if (!d.sub) knownVolumes.add(d.volume);
      const path = d.sub ? joinSub(live.path, d.sub, sep) : live.path;
      next.localPaths = { ...(root.localPaths ?? {}), [deviceId]: path };
      next.location = path;
      if (live.label) info.name = live.label;
      else delete info.name;
      if (live.letter) info.letter = live.letter;
      else delete info.letter;
      info.kind = live.kind;
      if (!d.sub) next.label = driveLabel(live);
      const seen = Date.parse(info.lastSeen);
      if (Number.isNaN(seen) || nowMs - seen >= HOUR) info.lastSeen = nowIso;
      if (!d.sub && !info.pinned) info.deviceId = deviceId;
    } else {
      if (next.localPaths?.[deviceId] !== undefined) {
        const { [deviceId]: _gone, ...rest } = next.localPaths;
        if (Object.keys(rest).length) next.localPaths = rest;
        else delete next.localPaths;
        info.lastSeen = nowIso;
      }
      if (!d.sub && !info.pinned && (!info.deviceId || info.deviceId === deviceId)) {
        removed.add(root.id);
        continue;
      }
    }
    roots.push(JSON.stringify(next) === JSON.stringify(root) ? root : next);
  }
  for (const live of drives) {
    if (knownVolumes.has(live.volume)) continue;
    const id = driveRootId(live.volume);
    if (roots.some((r) => r.id === id)) continue;
    knownVolumes.add(live.volume);
    const info: DriveInfo = { volume: live.volume, kind: live.kind, lastSeen: nowIso, deviceId };
    if (live.label) info.name = live.label;
    if (live.letter) info.letter = live.letter;
    if (live.system) info.system = true;
    roots.push({ id, kind: "personal", ownerId: draft.me, label: driveLabel(live), location: live.path, localPaths: { [deviceId]: live.path }, drive: info });
  }
  const after = JSON.stringify(roots);
  if (after !== before) draft.fileRoots = roots;
  const dropFor = new Set(removed);
  if (options.mirror) for (const r of roots) if (driveOf(r) && !r.localPaths?.[deviceId]) dropFor.add(r.id);
  let filesChanged = false;
  if (dropFor.size) {
    const files = rawList(draft.files);
    const kept = files.filter((f) => !dropFor.has(f.rootId));
    if (kept.length !== files.length) {
      draft.files = kept;
      filesChanged = true;
    }
  }
  return after !== before || filesChanged;
}

const RANK = (d: DriveInfo) => (d.system ? 0 : d.kind === "fixed" ? 1 : d.kind === "network" ? 3 : 2);

/** The user's top drive roots shown on this device, sorted. */
export function driveRoots(state: AppState, deviceId: string): FileRoot[] {
  return state.fileRoots
    .filter((r) => isDriveRoot(r) && (!r.ownerId || r.ownerId === state.me) && (!!r.localPaths?.[deviceId] || !!driveOf(r)!.pinned))
    .sort((a, b) => {
      const da = driveOf(a)!;
      const db = driveOf(b)!;
      const la = da.letter ?? "~";
      const lb = db.letter ?? "~";
      return RANK(da) - RANK(db) || (la < lb ? -1 : la > lb ? 1 : 0) || a.label.localeCompare(b.label);
    });
}

export function pinDrive(draft: AppState, rootId: string, pinned: boolean, deviceId: string): void {
  const at = draft.fileRoots.findIndex((r) => r.id === rootId);
  if (at < 0) return;
  const root = draft.fileRoots[at];
  const d = { ...driveOf(root)! };
  const dropRoot = () => {
    draft.fileRoots.splice(at, 1);
    draft.files = rawList(draft.files).filter((f) => f.rootId !== rootId);
  };
  if (pinned) {
    d.pinned = true;
    delete d.deviceId;
    draft.fileRoots[at] = { ...root, drive: d };
    return;
  }
  if (d.sub) return dropRoot();
  if (root.localPaths?.[deviceId]) {
    delete d.pinned;
    d.deviceId = deviceId;
    draft.fileRoots[at] = { ...root, drive: d };
  } else dropRoot();
}

// ------------------------------------------------------------ favourite folders

/** A favourite folder of a drive as a root of its own (pinned); answers the root id, an existing one for the same sub-path. */
export function addDriveFolder(draft: AppState, rootId: string, subPath: string, label: string, deviceId: string, sep: string): string | undefined {
  const top = draft.fileRoots.find((r) => r.id === rootId);
  const d = top && driveOf(top);
  if (!top || !d) return undefined;
  const sub = subPath.replace(/\\/g, "/").split("/").filter(Boolean).join("/");
  const same = draft.fileRoots.find((r) => {
    const x = driveOf(r);
    return !!x && x.volume === d.volume && !!x.sub && x.sub.toLowerCase() === sub.toLowerCase();
  });
  if (same) return same.id;
  const { deviceId: _device, pinned: _pinned, search: _search, sub: _sub, ...rest } = d;
  const id = `${driveRootId(d.volume)}:${clean(sub.toLowerCase())}`;
  const here = top.localPaths?.[deviceId];
  const order = Math.max(0, ...draft.fileRoots.filter((r) => r.kind === "personal" && r.ownerId === draft.me && r.extra).map((r) => r.extra!.order + 1));
  const root: FileRoot = { id, kind: "personal", ownerId: draft.me, label, extra: { order, preset: "custom" }, drive: { ...rest, pinned: true, sub } };
  if (here) {
    const path = joinSub(here, sub, sep);
    root.location = path;
    root.localPaths = { [deviceId]: path };
  }
  draft.fileRoots.push(root);
  return id;
}

// ------------------------------------------------------------ search over a drive

/** Folder names a drive search never enters unless included by hand (lower case). */
export const SEARCH_SKIPPED_FOLDERS: ReadonlySet<string> = new Set([
  "$recycle.bin", "$windows.~bt", "$windows.~ws", "$winreagent", "system volume information", "recovery", "config.msi", "msocache", "windows",
  "program files", "program files (x86)", "programdata", "programme", "programs", "appdata", "node_modules", "__pycache__", "cache", "caches", "temp", "tmp",
]);

/** Extensions of programs and libraries, never searched on a drive. */
export const SEARCH_SKIPPED_EXTENSIONS: ReadonlySet<string> = new Set([
  "exe", "dll", "msi", "msp", "sys", "drv", "ocx", "cpl", "scr", "com", "bat", "cmd", "ps1", "vbs", "jar", "so", "dylib", "app", "pdb", "lib", "obj",
]);

interface Step {
  rel: string;
  name: string;
  hidden: boolean;
}

function stepsOf(state: AppState, node: FileNode): Step[] {
  const chain = [...ancestorsOf(state, node), node];
  const out: Step[] = [];
  let rel = "";
  for (const n of chain) {
    rel = rel ? `${rel}/${n.name}` : n.name;
    out.push({ rel, name: n.name, hidden: !!n.hidden });
  }
  return out;
}

/** Whether the folder steps leave the last folder included, by the explicit lists first and the rules after. */
function folderIncluded(root: FileRoot, steps: readonly Step[]): boolean {
  const include = new Set(root.search?.include ?? []);
  const exclude = new Set(root.search?.exclude ?? []);
  let included = !exclude.has("");
  for (const s of steps) {
    if (include.has(s.rel)) included = true;
    else if (exclude.has(s.rel)) included = false;
    else if (s.name.startsWith(".") || s.hidden || SEARCH_SKIPPED_FOLDERS.has(s.name.toLowerCase())) included = false;
  }
  return included;
}

const extensionOf = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
};

/** Whether name and content search look at this drive root (or this node of it). */
export function inDriveSearch(state: AppState, root: FileRoot, node?: FileNode): boolean {
  if (!driveOf(root)?.search) return false;
  const exclude = root.search?.exclude ?? [];
  if (!node) return !exclude.includes("");
  const steps = stepsOf(state, node);
  if (node.kind === "folder") return folderIncluded(root, steps);
  return folderIncluded(root, steps.slice(0, -1)) && !SEARCH_SKIPPED_EXTENSIONS.has(extensionOf(node.name));
}

/** Includes the whole drive in search, or leaves it browse-only. */
export function setWholeDriveSearch(draft: AppState, rootId: string, on: boolean): void {
  const at = draft.fileRoots.findIndex((r) => r.id === rootId);
  const d = at < 0 ? undefined : driveOf(draft.fileRoots[at]);
  if (!d) return;
  const next: DriveInfo = { ...d };
  if (on) next.search = true;
  else delete next.search;
  draft.fileRoots[at] = { ...draft.fileRoots[at], drive: next };
}

/**
 * Includes or excludes one folder (null: the whole drive). An entry is kept
 * only where the wish differs from what the rules give without it.
 */
export function setDriveSearch(draft: AppState, rootId: string, nodeId: string | null, on: boolean): void {
  if (nodeId === null) return setWholeDriveSearch(draft, rootId, on);
  const at = draft.fileRoots.findIndex((r) => r.id === rootId);
  const root = at < 0 ? undefined : draft.fileRoots[at];
  const node = rawList(draft.files).find((f) => f.id === nodeId && f.rootId === rootId);
  if (!root || !driveOf(root) || node?.kind !== "folder") return;
  const steps = stepsOf(draft, node);
  const rel = steps[steps.length - 1].rel;
  const include = (root.search?.include ?? []).filter((p) => p !== rel);
  const exclude = (root.search?.exclude ?? []).filter((p) => p !== rel);
  const bare = { ...root, search: { include, exclude } };
  if (folderIncluded(bare, steps) !== on) (on ? include : exclude).push(rel);
  const search: NonNullable<FileRoot["search"]> = {};
  if (include.length) search.include = include;
  if (exclude.length) search.exclude = exclude;
  const next: FileRoot = { ...root };
  if (include.length || exclude.length) next.search = search;
  else delete next.search;
  draft.fileRoots[at] = next;
}
