// The content search of the files view for queries of two or more
// characters: the host's full text where it reads this device's files, and
// the text files of the state; a change of the full-text state runs it again.

import { useEffect, useState } from 'react';
import type { FileRoot } from '../../state/core/records';
import { getState } from '../../state/core/store';
import { fileIndex } from './fileindex';
import { searchContents, type ContentResult } from './contentSearch';
import type { FilesLocation } from './location';
import { folderRel } from './viewItems';

export function useContentSearch(query: string, loc: FilesLocation, allRoots: readonly FileRoot[]): ContentResult | null {
  const [contents, setContents] = useState<ContentResult | null>(null);
  const [fulltextTick, setFulltextTick] = useState(0);
  useEffect(() => {
    const index = fileIndex();
    if (!index) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const off = index.onFulltext(() => {
      clearTimeout(timer);
      timer = setTimeout(() => setFulltextTick((n) => n + 1), 1500);
    });
    return () => {
      clearTimeout(timer);
      off();
    };
  }, []);
  useEffect(() => {
    const q = query.trim();
    // It runs with the section switched off too: the switch beside the search box shows the total.
    if (q.length < 2 || loc.kind === 'zip' || loc.kind === 'trash' || loc.kind === 'thispc') {
      setContents(null);
      return;
    }
    let live = true;
    setContents((old) => (old ? { ...old, loading: true } : { hits: [], total: 0, capped: false, loading: true, m365: 'off', status: null }));
    const timer = setTimeout(() => {
      const st = getState();
      const scope = loc.kind === 'folder'
        ? { rootIds: [loc.rootId], under: { rootId: loc.rootId, folderId: loc.folderId, rel: folderRel(st, loc.folderId) } }
        : { rootIds: allRoots.map((r) => r.id) };
      void searchContents(st, q, scope, (r) => live && setContents(r), () => !live);
    }, 150);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query, loc, fulltextTick]); // eslint-disable-line react-hooks/exhaustive-deps
  return contents;
}
