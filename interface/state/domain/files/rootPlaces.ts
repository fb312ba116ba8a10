// Where the local file mirror stands on this device: paths, where a root lies
// here, the local content key, this device's record and the live nodes of a
// root. The disk plans and the scan merge (mirrorPlan.ts) build on these.

import type { AppState, Device, DevicePlatform, FileNode, FileRoot, StorageLocation } from "../../core/records";
import { rawList } from "../../core/indexes";

// ------------------------------------------------------------ paths

export function sepOf(info: { platform?: string } | null | undefined): string {
  return info?.platform === "windows" || info?.platform === "win32" ? "\\" : "/";
}

export function joinPath(base: string, segments: readonly string[], sep: string): string {
  const head = base.replace(/[/\\]+$/, "");
  if (!segments.length) return head || sep;
  return `${head}${sep}${segments.join(sep)}`;
}

function trimSep(p: string): string {
  return p.replace(/[/\\]+$/, "");
}

/** True when `other` equals `path` or lies below it. */
export function containsRoot(path: string, other: string, sep: string): boolean {
  let a = trimSep(path);
  let b = trimSep(other);
  if (!a) return false;
  if (sep === "\\") {
    a = a.replace(/\//g, "\\").toLowerCase();
    b = b.replace(/\//g, "\\").toLowerCase();
  }
  return b === a || b.startsWith(a + sep);
}

/** The names from the top of the root down to the node (a cycle stops the walk). */
export function relSegments(byId: ReadonlyMap<string, FileNode>, node: FileNode): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  let at: FileNode | undefined = node;
  while (at && !seen.has(at.id)) {
    seen.add(at.id);
    out.push(at.name);
    at = at.parentId ? byId.get(at.parentId) : undefined;
  }
  return out.reverse();
}

function normUrl(url: string): string {
  let text = url;
  try {
    text = decodeURI(url);
  } catch {
    text = url;
  }
  return text.replace(/%20/g, " ").replace(/\/+$/, "").toLowerCase();
}

export function storageLocalPath(storage: StorageLocation | undefined, device: Device | undefined): string | undefined {
  if (!storage) return undefined;
  const parts = (storage.path ?? "").split("/").filter(Boolean);
  if (storage.kind === "network") {
    const url = (storage.url ?? "").replace(/[/\\]+$/, "");
    if (!url) return undefined;
    const sep = url.includes("\\") ? "\\" : "/";
    return parts.length ? `${url}${sep}${parts.join(sep)}` : url;
  }
  if (!device || !storage.url) return undefined;
  let text = storage.url;
  try {
    text = decodeURI(text);
  } catch {
    text = storage.url;
  }
  text = [text.replace(/%20/g, " ").replace(/\/+$/, ""), ...parts].join("/");
  const lower = text.toLowerCase();
  const syncs = [...(device.syncs ?? [])].sort((a, b) => normUrl(b.url).length - normUrl(a.url).length);
  for (const s of syncs) {
    const u = normUrl(s.url);
    if (!u) continue;
    if (lower === u || lower.startsWith(`${u}/`)) {
      const rest = text.slice(u.length).split("/").filter(Boolean);
      return rest.length ? joinPath(s.localPath, rest, sepOf(device)) : s.localPath;
    }
  }
  return undefined;
}

export function rootLocalPath(root: FileRoot, device: Device | undefined): string | undefined {
  const own = device ? root.localPaths?.[device.id] : undefined;
  if (own) return own;
  if (root.storage) return storageLocalPath(root.storage, device);
  if (root.storageFallback) return storageLocalPath(root.storageFallback, device);
  return undefined;
}

function deviceOf(state: AppState, deviceId: string): Device | undefined {
  return (state.devices ?? []).find((d) => d.id === deviceId);
}

function rootCounts(state: AppState, root: FileRoot): boolean {
  if (root.kind === "project" && root.projectId) {
    const p = state.projects.find((x) => x.id === root.projectId);
    if (p && (p as { archived?: unknown }).archived) return false;
  }
  if (root.kind === "personal" && root.ownerId && root.ownerId !== state.me) return false;
  return true;
}

/** Root id -> local folder of every root that lies on this device. */
export function localRoots(state: AppState, deviceId: string): Map<string, string> {
  const out = new Map<string, string>();
  const device = deviceOf(state, deviceId);
  if (!device) return out;
  for (const root of state.fileRoots) {
    if (!rootCounts(state, root)) continue;
    const p = rootLocalPath(root, device);
    if (p) out.set(root.id, p);
  }
  return out;
}

export function allRootPaths(state: AppState, deviceId: string): string[] {
  return [...localRoots(state, deviceId).values()];
}

// ------------------------------------------------------------ local content key

export function localKey(id: string, size: number, mtimeMs: number): string {
  return `local:${id}@${size}-${Math.round(mtimeMs)}`;
}

export function parseLocalKey(key: string | undefined | null): string | undefined {
  if (!key || !key.startsWith("local:")) return undefined;
  const rest = key.slice(6);
  const at = rest.lastIndexOf("@");
  return at < 0 ? rest : rest.slice(0, at);
}

export function contentKey(node: FileNode): string | undefined {
  return node.content?.type === "blob" ? node.content.key : undefined;
}

/** The name with " (n)" before the last dot (unless that dot opens the name), else at the end. */
export function numberedFileName(name: string, n: number): string {
  const dot = name.lastIndexOf(".");
  if (dot > 0) return `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
  return `${name} (${n})`;
}

// ------------------------------------------------------------ device record

const PLATFORMS: Record<string, DevicePlatform> = { win32: "windows", windows: "windows", darwin: "mac", mac: "mac", linux: "linux", ios: "ios", android: "android" };

export function ensureDevice(
  state: AppState,
  info: { deviceId: string; hostName?: string; platform?: string },
  synced: readonly { url?: string; path?: string }[],
  now: Date,
): boolean {
  if (!info.deviceId) return false;
  state.devices ??= [];
  let device = state.devices.find((d) => d.id === info.deviceId);
  const before = device ? JSON.stringify(device) : "";
  if (!device) {
    state.devices.push({ id: info.deviceId, userId: state.me, name: info.hostName || "Computer", platform: PLATFORMS[info.platform ?? ""] ?? "windows", syncs: [], lastSeen: now.toISOString() });
    device = state.devices[state.devices.length - 1];
  }
  device.userId = state.me;
  const mapped = PLATFORMS[info.platform ?? ""];
  if (mapped) device.platform = mapped;
  device.syncs ??= [];
  for (const s of synced) {
    if (!s.url || !s.path) continue;
    const u = normUrl(s.url);
    const have = device.syncs.find((x) => normUrl(x.url) === u);
    if (have) {
      if (have.localPath !== s.path) have.localPath = s.path;
    } else device.syncs.push({ url: s.url, localPath: s.path });
  }
  const seen = Date.parse(device.lastSeen);
  if (Number.isNaN(seen) || now.getTime() - seen >= 3_600_000) device.lastSeen = now.toISOString();
  return JSON.stringify(device) !== before;
}

// ------------------------------------------------------------ live nodes

/** Depth of every live node of these roots (not trashed, whole parent chain inside the root). */
export function liveDepths(files: readonly FileNode[], roots: { has(id: string): boolean }, byId?: ReadonlyMap<string, FileNode>): Map<string, number> {
  const index = byId ?? new Map(files.map((f) => [f.id, f]));
  const depth = new Map<string, number>();
  const dead = new Set<string>();
  const resolve = (start: FileNode): number => {
    const chain: FileNode[] = [];
    let at: FileNode | undefined = start;
    let base = -1;
    const onChain = new Set<string>();
    while (at) {
      const d = depth.get(at.id);
      if (d !== undefined) {
        base = d;
        break;
      }
      if (dead.has(at.id) || onChain.has(at.id) || at.trashedAt || !roots.has(at.rootId)) {
        base = -2;
        break;
      }
      onChain.add(at.id);
      chain.push(at);
      if (!at.parentId) break;
      const parent = index.get(at.parentId);
      if (!parent || parent.rootId !== at.rootId) {
        base = -2;
        break;
      }
      at = parent;
    }
    if (base === -2) {
      for (const c of chain) dead.add(c.id);
      return -1;
    }
    for (let i = chain.length - 1; i >= 0; i--) {
      base += 1;
      depth.set(chain[i].id, base);
    }
    return depth.get(start.id) ?? -1;
  };
  for (const f of files) if (!depth.has(f.id) && !dead.has(f.id)) resolve(f);
  return depth;
}

export function liveIds(state: AppState, rootId: string): string[] {
  return [...liveDepths(rawList(state.files), new Set([rootId])).keys()];
}
