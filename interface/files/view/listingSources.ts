// Where the files list takes its rows from besides the state: the shown
// archive's listing, and the host's index for a big folder.

import { useEffect, useState, type Dispatch, type SetStateAction } from 'react';
import { getState } from '../../state/core/store';
import { nodeById } from '../../state/domain/files/fileTree';
import { ensureListed, hasLocalFiles } from '../mirror';
import type { ZipEntry } from './filesZip';
import type { IndexItem } from './fileindex';
import type { FilesLocation } from './location';
import { archiveOf, BIG_FOLDER } from './viewItems';

export type ArchiveListing = { id: string; data: { bytes: Uint8Array; entries: ZipEntry[] } | null | 'loading' } | null;

/** The listing of the shown archive ('loading' while it is read, null when it cannot be read). */
export function useArchiveListing(loc: FilesLocation): ArchiveListing {
  const [archive, setArchive] = useState<ArchiveListing>(null);
  useEffect(() => {
    if (loc.kind !== 'zip') return;
    const file = nodeById(getState(), loc.fileId);
    if (!file) return;
    if (archive?.id === file.id && archive.data !== 'loading') return;
    setArchive({ id: file.id, data: 'loading' });
    let live = true;
    void archiveOf(file).then((data) => live && setArchive({ id: file.id, data }));
    return () => {
      live = false;
    };
  }, [loc]); // eslint-disable-line react-hooks/exhaustive-deps
  return archive;
}

/** A big folder of the shown place: it is paged from the host's index instead of the state. */
export function useBigFolder(loc: FilesLocation, folderKey: string, setPages: Dispatch<SetStateAction<Map<number, IndexItem[]>>>): { key: string; total: number } | null {
  const [big, setBig] = useState<{ key: string; total: number } | null>(null);
  useEffect(() => {
    setBig(null);
    setPages(new Map());
    if (loc.kind !== 'folder' || !hasLocalFiles(loc.rootId)) return;
    let live = true;
    void ensureListed(loc.rootId, loc.folderId).then((r: { big: boolean; total?: number }) => {
      if (live && r.big && (r.total ?? 0) > BIG_FOLDER) setBig({ key: folderKey, total: r.total ?? 0 });
    });
    return () => {
      live = false;
    };
  }, [folderKey]); // eslint-disable-line react-hooks/exhaustive-deps
  return big;
}
