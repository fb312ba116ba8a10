// Uploads: picked or dropped files and folders become file nodes of a target
// folder in one labelled undo step; the file mirror writes them to disk.
import type { FileTarget } from '../state/domain/files/fileLookups';
import { isTextLike, mimeFor } from '../state/domain/files/fileKinds';
import type { AppState } from '../state/core/records';
import type { MutateOptions } from '../state/core/changes';
import { nextTask } from '../state/core/backgroundPause';
import { uid } from '../state/core/ids';
import { UploadImport, type UploadItem } from '../state/domain/files/uploadImport';
import { storedBytes, storedContent } from '../state/domain/files/textCodec';
import { t } from '../shell/lang';

export { topNames, importPrepared, type UploadItem } from '../state/domain/files/uploadImport';

export { storedContent } from '../state/domain/files/textCodec';

/** A file another program holds (a desktop drop's): its size and time as listed, its bytes read when filed. */
export interface ListedFile {
  size: number;
  modified: number;
  read: () => Promise<Uint8Array>;
}

/** A picked or dropped item: a folder (its path ends in "/"), a browser's file, or a file another program lists. */
export interface IncomingItem {
  path: string;
  file?: File | Blob | null;
  listed?: ListedFile;
}

/** Reads the items' bytes for filing; `onRead` hears how many of the browser's files are read. */
export async function prepare(items: readonly IncomingItem[], onRead?: (done: number) => void): Promise<UploadItem[]> {
  const now = new Date().toISOString();
  const out: UploadItem[] = [];
  let read = 0;
  for (const { path, file, listed } of items) {
    const name = path.split('/').filter(Boolean).pop() ?? '';
    if (path.endsWith('/') || (!file && !listed)) {
      out.push({ path, name: '', size: 0, mime: '', modified: now, content: { type: 'text', text: '' } });
    } else if (file) {
      const mime = file.type || mimeFor(name);
      const lastModified = (file as File).lastModified;
      out.push({
        path,
        name,
        size: file.size,
        mime,
        modified: lastModified ? new Date(lastModified).toISOString() : now,
        content: await storedContent(file, isTextLike({ name, mime })),
      });
      onRead?.(++read);
    } else if (listed) {
      // The bytes come from their program now, and go to the state as they are: no blob is made for a text.
      const mime = mimeFor(name);
      const bytes = await listed.read();
      out.push({
        path,
        name,
        size: bytes.length,
        mime,
        modified: listed.modified ? new Date(listed.modified).toISOString() : now,
        content: await storedBytes(bytes, isTextLike({ name, mime }), mime),
      });
    }
  }
  return out;
}

type Mutate = (label: string, recipe: (draft: AppState) => unknown, options: MutateOptions) => void;

/** How long one change of a filing works on the page's thread; committing it takes about as long again. */
const SLICE_MS = 12;

/**
 * Files prepared items in changes of one task each, which Undo takes back as one step (`undoStep`,
 * to join changes made before); the views follow on the next frame, not inside each change's
 * task. `last` runs in the last change, with the ids of the top nodes. Answers those ids and the
 * ids of existing items that a replace trashed.
 */
export async function fileInSlices(
  mutate: Mutate,
  label: string,
  prepared: readonly UploadItem[],
  target: FileTarget,
  mode: 'skip' | 'replace' | string,
  options: { undoStep?: string; last?: (draft: AppState, tops: readonly string[]) => void } = {},
): Promise<{ tops: string[]; trashed: string[] }> {
  const run = new UploadImport(prepared, target, mode);
  const undoStep = options.undoStep ?? uid('upload');
  // Each change in a task of its own, the first too: the task that read the last file, or made
  // the incoming folder, ends before it.
  for (let first = true; first || !run.done; first = false) {
    await nextTask();
    mutate(label, (d) => {
      run.step(d, performance.now() + SLICE_MS);
      if (run.done) options.last?.(d, run.tops);
    }, { undoStep, quiet: true });
  }
  return { tops: run.tops, trashed: run.trashed };
}

export interface UploadDeps {
  mutate: Mutate;
  allowDeletes(ids: readonly string[]): void;
  /** Reads the items (else `prepare`). */
  prepare?: (items: readonly IncomingItem[]) => Promise<UploadItem[]>;
}

/** Prepares the items and imports them in one undo step labelled `label` (else "Uploaded" / "{count} files uploaded"). */
export async function importIncoming(
  items: readonly IncomingItem[],
  target: FileTarget,
  mode: 'skip' | 'replace' | string,
  deps: UploadDeps,
  label?: string,
): Promise<{ tops: string[]; count: number }> {
  const prepared = await (deps.prepare ?? prepare)(items);
  const count = prepared.filter((i) => !i.path.endsWith('/')).length;
  const result = await fileInSlices(deps.mutate, label ?? (count === 1 ? t('files.uploaded') : t('files.filesUploaded2', { count })), prepared, target, mode);
  // Replacing an item of the other kind trashes it: the user chose that, so the mirror does not hold it back.
  if (result.trashed.length) deps.allowDeletes(result.trashed);
  return { tops: result.tops, count };
}
