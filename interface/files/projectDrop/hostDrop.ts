// Files dropped from a file manager onto the desktop window. The web view shows the page the
// drag but hands it none of the files, so the shell takes the drop itself: it says while a drag
// carries files of this computer (the drop targets then take it as files), and at the drop it
// says where the pointer was and what was dropped. The page runs the drop rule of the place under
// the pointer, as for a drop it got itself, and reads each file's bytes from the shell as it files it.
import { resolveAt, setHostFileDrag, type DragPayload } from '../../layout/frame';
import { beginActivity, type ActivityHandle } from '../../shell/notices/activities';
import { formatNumber } from '../../state/core/format';
import { shellBridge, toBytes, type ShellBridge } from '../../state/platform/hostBridge';
import { t } from '../../shell/lang';
import type { DesktopItem } from './ProjectDrop';

export interface HostDrop {
  drop: number;
  x: number;
  y: number;
  items: { path: string; size: number; modified: number; folder: boolean }[];
}

const dropped = new WeakMap<DragPayload, Promise<DesktopItem[]>>();

/** The files of a drop the shell took, for the payload the drop rule was run with. */
export function hostDropped(payload: DragPayload): Promise<DesktopItem[]> | undefined {
  return dropped.get(payload);
}

/**
 * The activity of one drop: the shell's walk of the dropped folders, and later the reading of
 * the files when they are filed. It shows only when a part takes longer than activities'
 * show-after delay.
 */
function dropActivity(drop: number, total?: number): ActivityHandle {
  return beginActivity({ key: `drop:${drop}`, kind: 'drop', total });
}

/**
 * Reads of the following files started beside the one asked for, as many as fit these bounds:
 * each read is a round trip to the shell, and a read's bytes are held until their file is filed.
 * With 32 at once a folder of 20,000 small files was read no faster, and the stream of answers
 * kept the window from drawing for up to half a second at a time.
 */
const READ_AHEAD = 8;
const READ_AHEAD_BYTES = 32 * 1024 * 1024;

/**
 * The dropped files as the shell listed them, folders as their paths ending in "/". A file's
 * bytes are read from the shell only when it is filed, with a few of the next ones: the project
 * drop asks where the files go before anything is read, and a drop that is cancelled reads
 * nothing.
 */
export function listHostDrop(shell: Pick<ShellBridge, 'invoke'>, d: HostDrop): DesktopItem[] {
  // The files' indexes in the listing, in order; a file's item knows its place among them.
  const files: number[] = [];
  // Reads started and not yet taken: the bytes are held only until their file is filed.
  const reads = new Map<number, Promise<Uint8Array>>();
  let activity: ActivityHandle | null = null;
  let done = 0;
  const start = (index: number): Promise<Uint8Array> => {
    const running = reads.get(index);
    if (running) return running;
    activity ??= dropActivity(d.drop, files.length);
    const read = shell.invoke('plugin:drop|read', { drop: d.drop, index }).then((answer) => {
      done += 1;
      activity?.progress(done, files.length);
      if (done === files.length) activity?.done();
      return toBytes(answer);
    });
    read.catch((e) => activity?.fail(e));
    reads.set(index, read);
    return read;
  };
  const read = (index: number, at: number): Promise<Uint8Array> => {
    const bytes = start(index);
    reads.delete(index);
    let ahead = 0;
    for (const next of reads.keys()) ahead += d.items[next].size;
    for (const next of files.slice(at + 1, at + 1 + READ_AHEAD)) {
      if (reads.has(next)) continue;
      if (ahead + d.items[next].size > READ_AHEAD_BYTES) break;
      ahead += d.items[next].size;
      start(next).catch(() => {});
    }
    return bytes;
  };
  return d.items.map((item, index) => {
    if (item.folder) return { path: item.path, file: null };
    const at = files.push(index) - 1;
    return { path: item.path, file: null, listed: { size: item.size, modified: item.modified, read: () => read(index, at) } };
  });
}

/** Runs the drop rule under the point for a drop the shell took; false when no target there takes files. */
export async function dropFromHost(shell: Pick<ShellBridge, 'invoke'>, d: HostDrop): Promise<boolean> {
  const payload: DragPayload = { kind: 'os', items: [{ kind: 'os', id: 'os', title: t('common.files') }] };
  const walk = dropActivity(d.drop);
  const target = resolveAt({ x: d.x, y: d.y }, payload)?.target;
  if (!target?.run) {
    walk.cancelled();
    return false;
  }
  walk.done();
  dropped.set(payload, Promise.resolve(listHostDrop(shell, d)));
  target.run(payload);
  return true;
}

/** Follows the shell's file drags and drops in this window; nothing outside the desktop host. */
export function installHostDrop(shell: ShellBridge | null = shellBridge()): () => void {
  if (!shell) return () => {};
  const offDrag = shell.listen('files-drag', (p) => setHostFileDrag(((p as { count?: number } | null)?.count ?? 0) > 0));
  const offWalk = shell.listen('files-drop-walk', (p) => {
    const { drop, found } = p as { drop: number; found: number };
    dropActivity(drop).note(t('activity.dropFound', { count: formatNumber(found) }));
  });
  const offDrop = shell.listen('files-dropped', (p) => {
    setHostFileDrag(false);
    void dropFromHost(shell, p as HostDrop).catch((e) => console.error('drop', e));
  });
  return () => {
    offDrag();
    offWalk();
    offDrop();
    setHostFileDrag(false);
  };
}
