// Uploads: picked or dropped files and folders become file nodes of a target
// folder in one labelled change; the file mirror writes them to disk.
import type { FileTarget } from '../state/domain/files/fileLookups';
import { isTextLike, mimeFor } from '../state/domain/files/fileKinds';
import { importPrepared, type UploadItem } from '../state/domain/files/uploadImport';
import { storedContent } from '../state/domain/files/textCodec';
import { t } from '../shell/lang';

export { topNames, importPrepared, type UploadItem } from '../state/domain/files/uploadImport';

export { storedContent } from '../state/domain/files/textCodec';

export async function prepare(items: readonly { path: string; file?: File | Blob | null }[]): Promise<UploadItem[]> {
  const now = new Date().toISOString();
  const out: UploadItem[] = [];
  for (const { path, file } of items) {
    if (path.endsWith('/') || !file) {
      out.push({ path, name: '', size: 0, mime: '', modified: now, content: { type: 'text', text: '' } });
      continue;
    }
    const name = path.split('/').filter(Boolean).pop() ?? '';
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
