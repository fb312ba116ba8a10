// The file tree: every root's files and folders as `FileNode` records.
//
// The files view, the operations catalog and mail filing change this tree;
// the file mirror turns the changes into disk steps and merges folder scans
// back. So the rules here decide what lands on disk: names are checked and
// made unique per folder (ignoring case, like the file systems under the
// sync clients), a move never puts a folder into itself, and a copy is a new
// record with a new id of its own.
//
// Removing records for a reason other than the user deleting them goes
// through fileForget.ts, never through `purgeNodes`.
//
// This module is the tree's one public face; the work lives by job in
// fileLookups.ts, fileKinds.ts, fileReads.ts, fileChanges.ts, fileShares.ts
// and fileIntake.ts.

export { COMPANY_ROOT, personalRootId, projectRootId, setMountRegistry, mounts, isOuterRoot, resolveMount, innerRootAt, mountedRoot, markCommitted, indexFiles, nodeById, rootById, childrenOf, ancestorsOf, descendantsOf, isInTrash, isInside, topLevel, relativePath, displayPath, fullPath, resolvePath, resolveTarget, rootLabel, projectRoots, rootsFor, browseOnly, searchOverrides } from "./fileLookups";
export type { FileTarget, FileIndex } from "./fileLookups";
export { splitName, extOf, validateName, uniqueName, categoryOf, mimeFor, isTextLike, typeLabel, textBytes } from "./fileKinds";
export type { UniqueNameOptions, FileCategory } from "./fileKinds";
export { folderStats, nodeSize, trashOf, searchFiles, recentFiles, favoritesOf, zipEntries, sortNodes, findConflicts, canTransfer, blobKeysInUse } from "./fileReads";
export type { SearchOptions, SortKey, TransferMode, ConflictChoice } from "./fileReads";
export { createFolder, createFile, renameNode, VERSION_LIMIT, addVersion, saveText, saveEdited, replaceContent, setFavorite, setRootLocation, connectLocalRoot, trashNodes, restoreNodes, purgeNodes, emptyTrash, transferNodes, removedBetween, duplicateNodes } from "./fileChanges";
export type { CreateFileInput } from "./fileChanges";
export { versionList, versionContent, restoreVersion, createShare, removeShare, shareUrl, shareLabel } from "./fileShares";
export type { VersionEntry, ShareOptions } from "./fileShares";
export { downloadsCountMode, downloadsRoot, isDownloadDone, isDownloadsTop, isOpenDownload, openDownloads, downloadsCount, rootScope, intakeFolders, isIntakeFolder, canEditIntake, setIntakeFolder } from "./fileIntake";
export type { IntakeScope } from "./fileIntake";
