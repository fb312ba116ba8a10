// The files view's keys: what a key does in the list (and on the page body,
// where the focus rests when nothing else holds it), with the state of the
// view it reads and the actions it calls handed in.

import { useEffect, useRef, type Dispatch, type KeyboardEvent as ReactKeyboardEvent, type SetStateAction } from 'react';
import type { FileNode } from '../../state/core/records';
import { getState } from '../../state/core/store';
import { rootById } from '../../state/domain/files/fileTree';
import type { useMenu } from '../../kit/menu';
import { selectionKeys, type Selection } from '../../kit/selection';
import { rescanFolder } from '../mirror';
import { filesClip } from './clip';
import { goBack, goForward, type FilesLocation, type History } from './location';
import { isPseudo, rowId, type Prefs } from './viewItems';
import type { fileCommands } from './commands';
import type { viewMenus } from './viewMenus';

export interface ListKeyContext {
  renaming: { id: string; attempt: number; value?: string } | null;
  editingPath: boolean;
  look: FileNode | null;
  sel: Selection;
  byId: Map<string, FileNode>;
  ids: string[];
  items: FileNode[];
  selectedNodes: FileNode[];
  loc: FilesLocation;
  query: string;
  prefs: Prefs;
  /** Columns of the grid views, for the arrow keys. */
  cols: { current: number };
  typeAhead: { current: { text: string; at: number } };
  searchRef: { current: HTMLInputElement | null };
  cmd: ReturnType<typeof fileCommands>;
  menu: ReturnType<typeof useMenu>;
  itemEntries: ReturnType<typeof viewMenus>['itemEntries'];
  setEditingPath(on: boolean): void;
  setHistory: Dispatch<SetStateAction<History>>;
  goUp(): void;
  setPrefs(p: Partial<Prefs>): void;
  setRenaming(r: { id: string; attempt: number; value?: string } | null): void;
  setSel(next: Selection): void;
  setQuery(q: string): void;
  setLook(n: FileNode | null): void;
  open(n: FileNode): void;
}

export function onListKey(e: ReactKeyboardEvent<HTMLElement>, c: ListKeyContext): void {
  const { renaming, editingPath, look, sel, byId, ids, items, selectedNodes, loc, query, prefs, cols, typeAhead, searchRef, cmd, menu, itemEntries } = c;
  const { setEditingPath, setHistory, goUp, setPrefs, setRenaming, setSel, setQuery, setLook, open } = c;
  const { newFolder, toClipboard, paste, duplicate, purge, trash, more } = cmd;
  if (renaming || editingPath || look) return;
  const target = e.target as HTMLElement;
  // Dialogs drawn through portals still bubble their keys here: they keep them.
  if (target.closest('[role="dialog"], [role="alertdialog"]')) return;
  if (target.closest('input, textarea, [contenteditable="true"]')) return;
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key;
  const cur = sel.cursor ? byId.get(sel.cursor) : undefined;
  const handled = () => {
    e.preventDefault();
    e.stopPropagation();
  };
  if (mod && e.shiftKey && key.toLowerCase() === 'n') return handled(), newFolder();
  if (mod && key.toLowerCase() === 'c') return handled(), toClipboard('copy', selectedNodes);
  if (mod && key.toLowerCase() === 'x') return handled(), toClipboard('cut', selectedNodes);
  if (mod && key.toLowerCase() === 'v') {
    if (filesClip()) {
      handled();
      paste();
    }
    return;
  }
  if (mod && key.toLowerCase() === 'd') return handled(), duplicate(selectedNodes);
  if ((mod && key.toLowerCase() === 'f') || key === 'F3') return handled(), searchRef.current?.focus();
  if ((mod && key.toLowerCase() === 'l') || key === 'F4' || (e.altKey && key.toLowerCase() === 'd')) return handled(), setEditingPath(true);
  if (e.altKey && key === 'ArrowLeft') return handled(), setHistory(goBack);
  if (e.altKey && key === 'ArrowRight') return handled(), setHistory(goForward);
  if (e.altKey && key === 'ArrowUp') return handled(), goUp();
  if (key === 'Backspace') return handled(), setHistory(goBack);
  if (e.altKey && key.toLowerCase() === 'p') return handled(), setPrefs({ preview: prefs.preview === false });
  if (e.altKey && key === 'Enter') return handled(), more.properties(cur ?? null, loc.kind === 'folder' && !loc.folderId ? rootById(getState(), loc.rootId) : undefined);
  // From the panes too: what the disk holds now, for a change the watcher has not reported.
  if (key === 'F5' && !mod && !e.altKey) {
    handled();
    if (loc.kind === 'folder') void rescanFolder(loc.rootId, loc.folderId);
    return;
  }
  // Inside the preview pane and the content hits only Delete, F2 and Ctrl combinations reach the list;
  // Enter and Space on a button anywhere are the button's.
  if (target.closest('.fvp, .fv-contents') && !mod && key !== 'Delete' && key !== 'F2') return;
  if ((key === 'Enter' || key === ' ') && target.closest('button, a[href]')) return;
  if (key === 'F2') {
    handled();
    if (cur && !isPseudo(cur.id) && !cur.trashedAt && sel.ids.length === 1) setRenaming({ id: cur.id, attempt: Date.now() });
    return;
  }
  if (key === 'Delete') {
    handled();
    if (loc.kind === 'trash' || e.shiftKey) void purge(selectedNodes);
    else void trash(selectedNodes);
    return;
  }
  if (key === 'Enter') {
    handled();
    if (cur) open(cur);
    return;
  }
  if (key === 'Escape') {
    if (sel.ids.length) {
      handled();
      setSel({ ...sel, ids: [] });
    } else if (query) {
      handled();
      setQuery('');
    }
    return;
  }
  if (key === ' ' && !mod) {
    handled();
    if (cur && cur.kind === 'file') setLook(cur);
    return;
  }
  if ((key === 'ContextMenu' || (e.shiftKey && key === 'F10')) && cur) {
    handled();
    const row = document.getElementById(rowId(cur.id));
    if (row) menu.openBelow(row, itemEntries(cur));
    return;
  }
  const next = selectionKeys(sel, ids, e, { cols: prefs.view === 'details' ? 0 : cols.current });
  if (next) {
    handled();
    setSel(next);
    return;
  }
  if (key.length === 1 && !mod && !e.altKey) {
    const now = Date.now();
    const ta = typeAhead.current;
    ta.text = now - ta.at < 900 ? ta.text + key.toLowerCase() : key.toLowerCase();
    ta.at = now;
    const hit = items.find((n) => n.name.toLowerCase().startsWith(ta.text));
    if (hit) {
      handled();
      setSel({ ids: [hit.id], anchor: hit.id, cursor: hit.id });
    }
  }
}

/** Keys typed while the focus rests on the page body belong to the view. */
export function useBodyKeys(handler: (e: ReactKeyboardEvent<HTMLElement>) => void): void {
  const keyRef = useRef(handler);
  keyRef.current = handler;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const active = document.activeElement;
      if (active && active !== document.body) return;
      if (document.querySelector('[role="dialog"], [role="alertdialog"], .ui-menu')) return;
      let stopped = false;
      const fake = {
        key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey, target: document.body,
        preventDefault: () => e.preventDefault(),
        stopPropagation: () => {
          stopped = true;
          e.stopPropagation();
        },
      } as unknown as ReactKeyboardEvent<HTMLElement>;
      keyRef.current(fake);
      if (stopped) e.stopImmediatePropagation();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}
