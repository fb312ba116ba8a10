// Uploads: picked or dropped files and folders become file nodes of a target
// folder in one labelled change; the file mirror writes them to disk.
import type { FileTarget } from '../state/domain/files/fileLookups';
import { isTextLike, mimeFor } from '../state/domain/files/fileKinds';
import { importPrepared, type UploadItem } from '../state/domain/files/uploadImport';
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

export async function prepare(items: readonly { path: string; file?: File | Blob | null; listed?: ListedFile }[]): Promise<UploadItem[]> {
  const now = new Date().toISOString();
  const out: UploadItem[] = [];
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

export interface UploadDeps {
  mutate(label: string, recipe: (draft: import('../state/core/records').AppState) => unknown): void;
  allowDeletes(ids: readonly string[]): void;
}

/** Prepares the items and imports them in one change labelled `label` (else "Uploaded" / "{count} files uploaded"). */
export async function importIncoming(
  items: readonly { path: string; file?: File | Blob | null }[],
  target: FileTarget,
  mode: 'skip' | 'replace' | string,
  deps: UploadDeps,
  label?: string,
): Promise<{ tops: string[]; count: number }> {
  const prepared = await prepare(items);
  const count = prepared.filter((i) => !i.path.endsWith('/')).length;
  let result = { tops: [] as string[], trashed: [] as string[] };
  deps.mutate(label ?? (count === 1 ? t('files.uploaded') : t('files.filesUploaded2', { count })), (d) => {
    result = importPrepared(d, prepared, target, mode);
  });
  // Replacing an item of the other kind trashes it: the user chose that, so the mirror does not hold it back.
  if (result.trashed.length) deps.allowDeletes(result.trashed);
  return { tops: result.tops, count };
}
