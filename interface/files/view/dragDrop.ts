// Dragging rows out of the files list and dropping onto its folders, the
// trash and the list: rows move or copy (Ctrl or Alt copies), files from the
// desktop are uploaded with their folders' contents.

import type { DragEvent as ReactDragEvent } from 'react';
import type { FileNode } from '../../state/core/records';
import { getState } from '../../state/core/store';
import { nodeById } from '../../state/domain/files/fileTree';
import { startNativeDrag } from '../../layout/frame';
import type { Selection } from '../../kit/selection';
import { takeDropped } from '../projectDrop/dropped';
import { DRAG_TYPE, isPseudo } from './viewItems';
import type { fileCommands } from './commands';

export interface DragContext {
  sel: Selection;
  realSelected: FileNode[];
  setSel(next: Selection): void;
}

export interface DropContext {
  /** The drop target the pointer is over. */
  dropKey: string | null;
  setDropKey(key: string | null): void;
  cmd: ReturnType<typeof fileCommands>;
}

export function dragStart(e: ReactDragEvent, n: FileNode, c: DragContext): void {
  const { sel, realSelected, setSel } = c;
  if (isPseudo(n.id) || n.trashedAt) {
    e.preventDefault();
    return;
  }
  const list = sel.ids.includes(n.id) ? realSelected : [n];
  e.dataTransfer.setData(DRAG_TYPE, JSON.stringify(list.map((x) => x.id)));
  e.dataTransfer.setData('text/plain', list.map((x) => x.name).join('\n'));
  e.dataTransfer.effectAllowed = 'copyMove';
  // The frame's targets (project rows, tabs) take the files through the one drag engine.
  startNativeDrag(e.nativeEvent, { kind: 'file', items: list.map((x) => ({ kind: 'file', id: x.id, title: x.name, folder: x.kind === 'folder' })) });
  if (!sel.ids.includes(n.id)) setSel({ ids: [n.id], anchor: n.id, cursor: n.id });
}

export function dropProps(key: string, into: { rootId: string; parentId: string | null } | 'trash' | null, c: DropContext) {
  const { dropKey, setDropKey, cmd } = c;
  const { more, trash, transfer } = cmd;
  return {
    onDragOver: (e: ReactDragEvent) => {
      const files = e.dataTransfer.types.includes('Files') && into !== 'trash';
      if (!into || (!files && !e.dataTransfer.types.includes(DRAG_TYPE))) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = into === 'trash' ? 'move' : files || e.ctrlKey || e.altKey ? 'copy' : 'move';
      if (dropKey !== key) setDropKey(key);
    },
    onDragLeave: (e: ReactDragEvent) => {
      if (e.currentTarget.contains(e.relatedTarget as Node | null)) return;
      if (dropKey === key) setDropKey(null);
    },
    onDrop: (e: ReactDragEvent) => {
      if (!into) return;
      if (!e.dataTransfer.types.includes(DRAG_TYPE)) {
        if (into === 'trash' || !e.dataTransfer.files.length) return;
        e.preventDefault();
        e.stopPropagation();
        setDropKey(null);
        // Dropped folders come with their contents.
        void takeDropped(e.dataTransfer).then((entries) => more.uploadEntries(entries, into));
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      setDropKey(null);
      let dragged: string[] = [];
      try {
        dragged = JSON.parse(e.dataTransfer.getData(DRAG_TYPE)) as string[];
      } catch {
        return;
      }
      const st = getState();
      if (into === 'trash') void trash(dragged.map((id) => nodeById(st, id)).filter((n): n is FileNode => !!n));
      else void transfer(dragged, into, e.ctrlKey || e.altKey ? 'copy' : 'move');
    },
    'data-drop': dropKey === key ? 'on' : undefined,
  };
}
