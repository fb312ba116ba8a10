// A range selected in a big folder: rows not loaded yet are fetched in one
// listing, then all of it becomes nodes.

import { useEffect, useRef, type Dispatch, type SetStateAction } from 'react';
import type { FileNode } from '../../state/core/records';
import { getState } from '../../state/core/store';
import type { Selection } from '../../kit/selection';
import { indexPage, nodesFor, PAGE_ROWS, type IndexItem } from './fileindex';
import type { FilesLocation } from './location';
import { folderRel, ixItem, type Prefs } from './viewItems';

/** A selected row of a big folder whose page is not loaded yet. */
export const WAIT = '@ix-wait:';

export interface RangeContext {
  folderKey: string;
  big: { key: string; total: number } | null;
  loc: FilesLocation;
  sel: Selection;
  selRef: { current: Selection };
  setSel(next: Selection): void;
  prefs: Prefs;
  setPages: Dispatch<SetStateAction<Map<number, IndexItem[]>>>;
  byId: Map<string, FileNode>;
}

export function useRangeNodes(c: RangeContext): void {
  const { folderKey, big, loc, sel, selRef, setSel, prefs, setPages, byId } = c;
  const rangeMade = useRef(new Set<string>());
  useEffect(() => {
    rangeMade.current = new Set();
  }, [folderKey]);
  useEffect(() => {
    if (!big || big.key !== folderKey || loc.kind !== 'folder' || sel.ids.length < 2) return;
    const rootId = loc.rootId;
    const waiting = sel.ids.filter((id) => id.startsWith(WAIT)).map((id) => Number(id.slice(WAIT.length)));
    if (waiting.length) {
      let live = true;
      let low = waiting[0];
      let high = waiting[0];
      for (const r of waiting) {
        if (r < low) low = r;
        if (r > high) high = r;
      }
      const first = Math.floor(low / PAGE_ROWS);
      const last = Math.floor(high / PAGE_ROWS);
      void indexPage(rootId, folderRel(getState(), loc.folderId), prefs.sort, prefs.dir === -1, first * PAGE_ROWS, (last - first + 1) * PAGE_ROWS).then((page) => {
        if (!live || !page) return;
        setPages((old) => {
          const next = new Map(old);
          for (let p = first; p <= last; p++) next.set(p, page.items.slice((p - first) * PAGE_ROWS, (p - first + 1) * PAGE_ROWS));
          return next;
        });
        const cur = selRef.current;
        const rowId = (id: string) => {
          if (!id.startsWith(WAIT)) return id;
          const item = page.items[Number(id.slice(WAIT.length)) - first * PAGE_ROWS];
          return item ? `@ix:${rootId}:${item.rel}` : id;
        };
        setSel({ ids: cur.ids.map(rowId), anchor: cur.anchor && rowId(cur.anchor), cursor: cur.cursor && rowId(cur.cursor) });
      });
      return () => {
        live = false;
      };
    }
    const todo = sel.ids.filter((id) => id.startsWith('@ix:') && !rangeMade.current.has(id)).map((id) => byId.get(id)).filter((n): n is FileNode => !!n);
    if (!todo.length) return;
    for (const n of todo) rangeMade.current.add(n.id);
    void nodesFor(todo.map((n) => ixItem(rootId, n)));
  }, [sel.ids, big]); // eslint-disable-line react-hooks/exhaustive-deps
}
