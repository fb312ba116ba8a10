// Where storage lives: web addresses and labels of storage records, the
// libraries each device syncs, a root's folder on a device, and the company
// root that follows the company's main storage.
//
// The records themselves and their keys are in storage.ts.

import type { AppState, Device, FileRoot, StorageLocation } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { isMobileDevice, sameUrl } from "./storage";
import { companySetup, mainStorage } from "../setup/setup";

function segments(path: string | undefined): string[] {
  return (path ?? "").split(/[\\/]+/).filter(Boolean);
}

function decoded(url: string): string {
  try {
    return decodeURIComponent(url);
  } catch {
    return url;
  }
}

function normUrl(url: string | undefined): string {
  return decoded(url ?? "").replace(/[\\/]+$/, "").toLowerCase();
}

/** A share's UNC path; a library's address with the folder path's segments encoded and appended. */
export function storageUrl(storage: StorageLocation): string {
  if (storage.kind === "network") return storage.url;
  const parts = segments(storage.path).map(encodeURIComponent);
  const base = (storage.url ?? "").replace(/\/+$/, "");
  return parts.length ? `${base}/${parts.join("/")}` : base;
}

/** The OneDrive client's link that starts syncing the library folder. */
export function oneDriveSyncUrl(storage: StorageLocation): string {
  const folderName = segments(storage.path).pop() ?? "";
  const q = [
    `webUrl=${encodeURIComponent(storage.url ?? "")}`,
    `listTitle=${encodeURIComponent(storage.library ?? "")}`,
    `folderName=${encodeURIComponent(folderName)}`,
  ];
  return `odopen://sync?${q.join("&")}`;
}

/** "SharePoint – Site › Library › Folder …" */
export function storageLabel(storage: StorageLocation): string {
  const kind = storage.kind === "sharepoint" ? "SharePoint" : storage.kind === "onedrive" ? "OneDrive" : msg("setup.networkDrive");
  return [`${kind} – ${storage.site ?? ""}`, storage.library ?? "", ...segments(storage.path)].join(" › ");
}

/** Gives a root its storage and the storage's label as its place. */
export function setStorageOf(root: FileRoot, storage: StorageLocation): void {
  root.storage = storage;
  root.location = storageLabel(storage);
}

export function setRootStorage(state: AppState, rootId: string, storage: StorageLocation): void {
  const root = state.fileRoots.find((r) => r.id === rootId);
  if (root) setStorageOf(root, storage);
}

/** Same library, and b is the library itself, the same folder, or a folder above a. */
export function storageInside(a: StorageLocation, b: StorageLocation): boolean {
  if (!sameUrl(a.url, b.url)) return false;
  const pa = segments(a.path).map((s) => s.toLowerCase());
  const pb = segments(b.path).map((s) => s.toLowerCase());
  if (!pb.length) return true;
  return pa.length >= pb.length && pb.every((s, i) => pa[i] === s);
}

/** The last segment of a path ("/" or "\" separated). */
export function lastPathPart(path: string): string {
  return segments(path).pop() ?? "";
}

// ------------------------------------------------------------ devices

export function devicesOf(state: AppState, personId: string = state.me): Device[] {
  return (state.devices ?? []).filter((d) => d.userId === personId);
}

function separatorOf(device: Device): string {
  return device.platform === "windows" ? "\\" : "/";
}

/**
 * Where a sync client would put the library on this device, as a suggestion
 * the user can change: in the user's profile on Windows, below the home
 * folder on Linux, in the cloud storage folder on a Mac.
 */
export function defaultSyncPath(state: AppState, device: Device, storage: StorageLocation): string {
  const person = state.people.find((p) => p.id === (device.userId || state.me));
  const local = (person?.email ?? "").split("@")[0] ?? "";
  const user = local.replace(/[^A-Za-z0-9.]/g, "") || "benutzer";
  const company = state.company?.name ?? "";
  const folder = storage.kind === "onedrive" ? `OneDrive - ${company}` : `${storage.site} - ${storage.library}`;
  const sharePoint = storage.kind === "sharepoint";
  if (device.platform === "windows") {
    return ["C:", "Users", user, ...(sharePoint ? [company] : []), folder].join("\\");
  }
  if (device.platform === "linux") {
    return ["", "home", user, ...(sharePoint ? [company] : []), folder].join("/");
  }
  const cloud = sharePoint ? [`OneDrive-${company.replace(/[^\p{L}\p{N}]/gu, "")}`] : [];
  return ["", "Users", user, "Library", "CloudStorage", ...cloud, folder].join("/");
}

/** Records that the device syncs the library at this folder (the default folder when none is given); not on phones. */
export function syncLibrary(state: AppState, deviceId: string, storage: StorageLocation, localPath?: string | null): void {
  const device = (state.devices ?? []).find((d) => d.id === deviceId);
  if (!device || isMobileDevice(device)) return;
  const path = ((localPath ?? "").trim() || defaultSyncPath(state, device, storage)).trim();
  const existing = device.syncs.find((s) => sameUrl(s.url, storage.url));
  if (existing) existing.localPath = path;
  else device.syncs.push({ url: storage.url, localPath: path });
}

export function stopSync(state: AppState, deviceId: string, url: string): void {
  const device = (state.devices ?? []).find((d) => d.id === deviceId);
  if (!device) return;
  device.syncs = device.syncs.filter((s) => !sameUrl(s.url, url));
}

/** A root's folder on a device: the folder chosen there, else the device's synced library plus the storage path; null on phones. */
export function rootFolderOn(state: AppState, rootId: string, deviceId: string): { path: string; source: "chosen" | "sync" } | null {
  const root = state.fileRoots.find((r) => r.id === rootId);
  const device = (state.devices ?? []).find((d) => d.id === deviceId);
  if (!root || !device || isMobileDevice(device)) return null;
  const chosen = root.localPaths?.[deviceId];
  if (chosen) return { path: chosen, source: "chosen" };
  const path = root.storage ? syncedPathOf(device, root.storage) : null;
  return path ? { path, source: "sync" } : null;
}

/** The storage's folder inside the device's synced copy of its library, in the device's own separators; null when the device does not sync that library. */
export function syncedPathOf(device: Device, storage: StorageLocation): string | null {
  if (isMobileDevice(device)) return null;
  const sync = device.syncs.find((s) => sameUrl(s.url, storage.url) && !!s.localPath);
  if (!sync) return null;
  const base = sync.localPath.replace(/[\\/]+$/, "");
  const parts = segments(storage.path);
  return parts.length ? [base, ...parts].join(separatorOf(device)) : base;
}

export function chooseLocalPath(state: AppState, rootId: string, deviceId: string, path: string | null | undefined): void {
  const root = state.fileRoots.find((r) => r.id === rootId);
  if (!root) return;
  const text = (path ?? "").trim();
  const map = { ...(root.localPaths ?? {}) };
  if (text) map[deviceId] = text;
  else delete map[deviceId];
  if (Object.keys(map).length) root.localPaths = map;
  else delete root.localPaths;
}

// ------------------------------------------------------------ the company root

export function derivedFromMain(root: FileRoot | undefined): boolean {
  return root?.storageFrom === "main";
}

function mainStorageReady(state: AppState): boolean {
  const main = mainStorage(state);
  if (!main?.url) return false;
  const setup = companySetup(state);
  return !!setup.origin || !!setup.completedAt || !!state.graph?.docs?.setup || main.kind === "network";
}

function copyOf<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

/**
 * Makes the company root follow the main storage, unless the root has a place
 * of its own. For a SharePoint library the root is the library itself and the
 * full storage stays as its fallback. Answers whether anything changed.
 */
export function deriveCompanyRoot(state: AppState): boolean {
  if (!mainStorageReady(state)) return false;
  const existing = state.fileRoots.find((r) => r.id === "root:company");
  if (existing && !derivedFromMain(existing) && (existing.location || existing.storage || Object.keys(existing.localPaths ?? {}).length)) return false;
  const main = copyOf(mainStorage(state));
  let storage: StorageLocation = main;
  if (main.kind === "sharepoint") {
    storage = { ...main, path: "" };
    delete storage.itemId;
    if (storage.crumbs) storage.crumbs = storage.crumbs.slice(0, 2);
  }
  const wanted = {
    storage,
    location: storageLabel(storage),
    storageFrom: "main" as const,
    storageFallback: main.kind === "sharepoint" ? main : undefined,
  };
  let root = existing;
  let changed = false;
  if (!root) {
    state.fileRoots.push({ id: "root:company", kind: "company", label: state.company?.name || msg("common.company") });
    root = state.fileRoots[state.fileRoots.length - 1];
    changed = true;
  }
  const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
  if (!same(root.storage, wanted.storage)) {
    root.storage = wanted.storage;
    changed = true;
  }
  if (root.location !== wanted.location) {
    root.location = wanted.location;
    changed = true;
  }
  if (root.storageFrom !== "main") {
    root.storageFrom = "main";
    changed = true;
  }
  if (!same(root.storageFallback, wanted.storageFallback)) {
    if (wanted.storageFallback) root.storageFallback = wanted.storageFallback;
    else delete root.storageFallback;
    changed = true;
  }
  return changed;
}

/** The root reaches its files only through its fallback on this device. */
export function usesFallback(
  root: FileRoot,
  device: Device,
  localOf: (storage: StorageLocation, device: Device) => string | null | undefined,
): boolean {
  if (!root.storage || !root.storageFallback) return false;
  if (root.localPaths?.[device.id]) return false;
  return !localOf(root.storage, device) && !!localOf(root.storageFallback, device);
}

function personalLibrary(url: string): boolean {
  const u = url.toLowerCase();
  return u.includes("-my.sharepoint.") || u.includes("/personal/");
}

/** The device's folder of the company's library: the sync that matches the main storage, else its first company sync. */
export function companySyncFolder(state: AppState, device: Device | undefined): string | null {
  if (!device) return null;
  const candidates = device.syncs.filter((s) => !!s.url && !!s.localPath && !personalLibrary(s.url));
  const main = normUrl(mainStorage(state)?.url);
  const matching = candidates.find((s) => {
    const u = normUrl(s.url);
    return !!main && (u.startsWith(main) || main.startsWith(u));
  });
  return (matching ?? candidates[0])?.localPath ?? null;
}

/**
 * The forms under which a path of the company's files may arrive: as given,
 * and, when the company root is the library above the main storage's folder,
 * also below that folder and without it.
 */
export function companyRootPaths(state: AppState, path: string): string[] {
  const p = segments(path).join("/");
  const out = [p];
  const root = state.fileRoots.find((r) => r.id === "root:company");
  const main = mainStorage(state);
  if (derivedFromMain(root) && main?.kind === "sharepoint") {
    const prefix = segments(main.path).join("/");
    if (prefix) {
      out.push(p ? `${prefix}/${p}` : prefix);
      const lower = p.toLowerCase();
      const pl = prefix.toLowerCase();
      if (lower === pl) out.push("");
      else if (lower.startsWith(`${pl}/`)) out.push(p.slice(prefix.length + 1));
    }
  }
  return [...new Set(out)];
}
