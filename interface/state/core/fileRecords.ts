// The file records of the tree: storage locations, roots, file nodes and their versions and shares.

import type { IsoTime, GraphRef } from "./recordBasics";

// ------------------------------------------------------------ files

export interface StorageLocation {
  kind: "sharepoint" | "onedrive" | "network";
  /** Site or share name. */
  site: string;
  /** Document library or share. */
  library: string;
  /** "/"-separated folder path inside the library, "" for its root. */
  path: string;
  /** The library's web address; the UNC path for a network share. */
  url: string;
  itemId?: string;
  crumbs?: string[];
}

export type ExtraRootPreset = "downloads" | "desktop" | "documents" | "pictures" | "custom";

export interface FileRoot {
  /** "root:company", "root:personal:" + person id, "root:" + project id, or a linked/extra root's own id. */
  id: string;
  kind: "company" | "personal" | "project";
  projectId?: string;
  ownerId?: string;
  label: string;
  storage?: StorageLocation;
  location?: string;
  /** Device id → disk path. */
  localPaths?: Record<string, string>;
  linked?: { order: number };
  extra?: { order: number; preset: ExtraRootPreset; auto?: boolean };
  drive?: unknown;
  search?: { include?: string[]; exclude?: string[] };
  storageFrom?: "main";
  storageFallback?: StorageLocation;
  graph?: GraphRef;
}

export type FileContent =
  | { type: "text"; text: string }
  /** Bytes kept outside the tree under the key. */
  | { type: "blob"; key: string }
  /** Demo placeholder. */
  | { type: "generated"; preview: string; seed: number | string; title: string };

export interface FileVersion {
  id: string;
  at: IsoTime;
  by: string;
  size: number;
  content?: FileContent;
}

export interface FileShare {
  id: string;
  scope: "org" | "people";
  edit: boolean;
  createdAt: IsoTime;
  createdBy: string;
  peopleIds: string[];
}

export interface FileNode {
  id: string;
  rootId: string;
  /** Folder id, or null at the root's top (a missing folder also counts as the top). */
  parentId: string | null;
  name: string;
  kind: "file" | "folder";
  mime?: string;
  size?: number;
  createdAt?: IsoTime;
  modifiedAt?: IsoTime;
  modifiedBy?: string;
  content?: FileContent;
  trashedAt?: IsoTime;
  favorite?: boolean;
  /** At most 50. */
  versions?: FileVersion[];
  shares?: FileShare[];
  sourceMailId?: string;
  mailCopy?: unknown;
  cloud?: unknown;
  hidden?: boolean;
  graph?: GraphRef;
}
