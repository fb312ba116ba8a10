// Items the mirror could not put on disk. A scan finds such an item in the
// tree but not on disk and would hand it to the mirror again, whose failure
// makes it scan again: a name the disk refuses ("File name too long") was
// tried for ever and held the file queue, so nothing behind it ran. A failed
// step is therefore final for the item as it is: it is reported once, and
// scans leave it alone until the item changes (renamed, moved, new content),
// which plans it afresh.
import type { FileNode } from '../state/core/records';

function print(node: FileNode): string {
  const c = node.content;
  const content = !c ? '' : c.type === 'blob' ? c.key : c.type === 'text' ? c.text : c.type;
  return [node.name, node.parentId ?? '', node.size ?? '', node.modifiedAt ?? '', content].join('|');
}

export interface FailedSteps {
  /** The step for this item failed: scans stop handing it back as it is now. */
  note(node: FileNode): void;
  /** The step for this item went through. */
  clear(id: string): void;
  /** Whether a scan should leave the item alone: its last step failed and it has not changed since. */
  final(node: FileNode): boolean;
  /** Whether any item is held as failed. */
  any(): boolean;
}

export function createFailedSteps(): FailedSteps {
  const failed = new Map<string, string>();
  return {
    note: (node) => void failed.set(node.id, print(node)),
    clear: (id) => void failed.delete(id),
    final: (node) => failed.get(node.id) === print(node),
    any: () => failed.size > 0,
  };
}
