// Files dropped from a file manager onto the desktop window. The web view shows the page the
// drag but hands it none of the files, so the shell takes the drop itself: it says while a drag
// carries files of this computer (the drop targets then take it as files), and at the drop it
// says where the pointer was and what was dropped. The page reads each file's bytes from the
// shell and runs the drop rule of the place under the pointer, as for a drop it got itself.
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
 * The activity of one drop: the shell's walk of the dropped folders, then the reading of the
 * files. It shows only when the two take longer than activities' show-after delay.
 */
function dropActivity(drop: number, total?: number): ActivityHandle {
  return beginActivity({ key: `drop:${drop}`, kind: 'drop', total });
}

/** The dropped files with their bytes, folders as their paths ending in "/". */
export async function readHostDrop(shell: Pick<ShellBridge, 'invoke'>, d: HostDrop, activity?: ActivityHandle): Promise<DesktopItem[]> {
  const out: DesktopItem[] = [];
  for (const [index, item] of d.items.entries()) {
    activity?.progress(index, d.items.length);
    if (item.folder) {
      out.push({ path: item.path, file: null });
      continue;
    }
    const bytes = toBytes(await shell.invoke('plugin:drop|read', { drop: d.drop, index }));
    const name = item.path.split('/').filter(Boolean).pop() ?? item.path;
    out.push({ path: item.path, file: new File([bytes as BlobPart], name, { lastModified: item.modified }) });
  }
  return out;
}

/** A flat stand-in of the browser's drop data for drop rules that read `files`. */
function dropData(files: File[]): DataTransfer {
  const items = files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f }));
  return { types: ['Files'], files, items, dropEffect: 'copy', effectAllowed: 'copy' } as unknown as DataTransfer;
}

/** Runs the drop rule under the point for a drop the shell took; false when no target there takes files. */
export async function dropFromHost(shell: Pick<ShellBridge, 'invoke'>, d: HostDrop): Promise<boolean> {
  const probe: DragPayload = { kind: 'os', items: [{ kind: 'os', id: 'os', title: t('common.files') }] };
  const activity = dropActivity(d.drop, d.items.length);
  activity.note('');
  if (!resolveAt({ x: d.x, y: d.y }, probe)?.target.run) {
    activity.cancelled();
    return false;
  }
  const incoming = readHostDrop(shell, d, activity);
  let items: DesktopItem[];
  try {
    items = await incoming;
    activity.done();
  } catch (e) {
    activity.fail(e);
    throw e;
  }
  const payload: DragPayload = { ...probe, data: dropData(items.flatMap((i) => (i.file ? [i.file] : []))) };
  dropped.set(payload, incoming);
  // Asked again: the page may have moved while the files were read.
  const target = resolveAt({ x: d.x, y: d.y }, payload)?.target;
  if (!target?.run) return false;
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
