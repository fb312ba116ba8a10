// Storage records: where a folder lives in SharePoint, OneDrive or on a share,
// and the keys that identify a folder however it was reached.

import type { AppState, Device, FileRoot, StorageLocation } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { objectName, safeName } from "../naming/naming";

/** Used for the SharePoint host while the company has no mail domain. */
export const PLACEHOLDER_TENANT_WORD = "firma";

/** The first label of the company's mail domain, letters and digits only, lower case. */
export function tenantWord(state: AppState): string {
  const first = (state.company?.domain ?? "").split(".")[0] ?? "";
  return first.replace(/[^\p{L}\p{N}]/gu, "").toLowerCase() || PLACEHOLDER_TENANT_WORD;
}

function sharePointHost(state: AppState): string {
  return `https://${tenantWord(state)}.sharepoint.com`;
}

function isDocumentsLibrary(library: string): boolean {
  return library === "Dokumente" || library === "Documents" || library === msg("files.documents");
}

export function sharePointLibrary(state: AppState, site: string, library: string = msg("files.documents")): StorageLocation {
  const siteWord = (site ?? "").replace(/[^\p{L}\p{N}]/gu, "");
  const libraryWord = isDocumentsLibrary(library) ? "Freigegebene Dokumente" : library;
  return {
    kind: "sharepoint",
    site,
    library,
    path: "",
    url: `${sharePointHost(state)}/sites/${siteWord}/${encodeURIComponent(libraryWord)}`,
  };
}

export function oneDriveStorage(state: AppState, personId: string): StorageLocation {
  const person = state.people.find((p) => p.id === personId);
  const who = (person?.email || personId).replace(/[@.]/g, "_");
  return {
    kind: "onedrive",
    site: person?.name ?? "",
    library: msg("files.documents"),
    path: "",
    url: `https://${tenantWord(state)}-my.sharepoint.com/personal/${who}/Documents`,
  };
}

function appendChild(storage: StorageLocation, name: string): StorageLocation {
  const child: StorageLocation = { ...storage, path: storage.path ? `${storage.path}/${name}` : name };
  delete child.itemId;
  if (storage.crumbs) child.crumbs = [...storage.crumbs, name];
  return child;
}

/** The storage of a sub-folder: the safe name appended to the path (and crumbs), without item id. */
export function childStorage(storage: StorageLocation, name: string): StorageLocation {
  return appendChild(storage, safeName(name));
}

/** Like `childStorage`, with the name as it is. */
export function childStorageRaw(storage: StorageLocation, name: string): StorageLocation {
  return appendChild(storage, name);
}

/** The folder name of a project: its name as a folder name, else the new-project text. */
export function projectFolderName(name: string): string {
  return objectName("folder", name ?? "") || msg("common.newProject");
}

function decoded(url: string): string {
  try {
    return decodeURIComponent(url);
  } catch {
    return url;
  }
}

/** "at:" kind "|" decoded url without trailing slashes, lower case "|" path without empty segments, lower case. */
export function storageKey(storage: StorageLocation): string {
  const url = decoded(storage.url ?? "").replace(/[\\/]+$/, "").toLowerCase();
  const path = (storage.path ?? "").split("/").filter(Boolean).join("/").toLowerCase();
  return `at:${storage.kind}|${url}|${path}`;
}

export function itemKey(driveId: string, itemId: string): string {
  return `id:${driveId}/${itemId}`;
}

/** A URL as `sameUrl` compares it: decoded, without trailing slashes, in lower case. */
export function urlKey(url: string): string {
  return decoded(url).replace(/[\\/]+$/, "").toLowerCase();
}

/** URLs compared decoded, without trailing slashes, ignoring case. */
export function sameUrl(a: string | undefined, b: string | undefined): boolean {
  if (!a || !b) return false;
  return urlKey(a) === urlKey(b);
}

export function isMobileDevice(device: Device | undefined): boolean {
  return device?.platform === "ios" || device?.platform === "android";
}

/** My device of the given kind seen last, else my device seen last. */
export function currentDevice(state: AppState, mobile: boolean): Device | undefined {
  const mine = (state.devices ?? []).filter((d) => d.userId === state.me).sort((a, b) => (b.lastSeen ?? "").localeCompare(a.lastSeen ?? ""));
  return mine.find((d) => isMobileDevice(d) === mobile) ?? mine[0];
}

export function syncState(device: Device | undefined, storage: StorageLocation | undefined): "online" | "synced" | "missing" {
  if (!device || !storage || isMobileDevice(device) || storage.kind === "network") return "online";
  return device.syncs.some((s) => sameUrl(s.url, storage.url)) ? "synced" : "missing";
}

/** Adds the person's own root when missing, gives it the person's OneDrive, and marks OneDrive as confirmed. */
export function ensurePersonalRoot(state: AppState, personId: string): FileRoot {
  const id = `root:personal:${personId}`;
  let root = state.fileRoots.find((r) => r.id === id);
  if (!root) {
    root = { id, kind: "personal", ownerId: personId, label: msg("common.myFiles") };
    state.fileRoots.push(root);
    root = state.fileRoots[state.fileRoots.length - 1];
  }
  if (!root.storage) root.storage = oneDriveStorage(state, personId);
  state.personalSetup ??= {};
  const personal = (state.personalSetup[personId] ??= {});
  personal.oneDriveConfirmed = true;
  return root;
}
