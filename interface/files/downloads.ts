// Saving into the user's downloads folder (the host's `downloads_save`, else
// the browser's own download) with a transfers entry, and opening what was saved.
import { getPlatform } from '../state/platform/platform';
import { startTransfer, type TransferHandle } from './transfers';

const REVOKE_MS = 30_000;

/** Saves the bytes under the name; answers the saved path (nothing when the browser saved them). */
export async function saveDownload(blob: Blob, name: string, transfer?: TransferHandle): Promise<string | undefined> {
  const entry = transfer ?? startTransfer({ name, kind: 'download', total: blob.size });
  try {
    const files = getPlatform()?.files;
    if (files) {
      const path = (await files.saveDownload(name, new Uint8Array(await blob.arrayBuffer()))) as string;
      entry.done({ path, name: path.split(/[/\\]/).pop() || name });
      return path;
    }
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), REVOKE_MS);
    entry.done();
    return undefined;
  } catch (e) {
    entry.fail(e);
    throw e;
  }
}

/** Saves without a transfers entry; nothing on failure. */
export async function saveToDownloads(blob: Blob, name: string): Promise<string | undefined> {
  const files = getPlatform()?.files;
  if (!files) return undefined;
  try {
    return (await files.saveDownload(name, new Uint8Array(await blob.arrayBuffer()))) as string;
  } catch {
    return undefined;
  }
}

export async function openDownloaded(path: string, reveal = false): Promise<void> {
  await getPlatform()?.files?.openDownload(path, reveal);
}

export async function pickFolder(title: string, defaultPath?: string | null): Promise<string | null> {
  return (await getPlatform()?.files?.pickFolder(title, defaultPath ?? null)) ?? null;
}
