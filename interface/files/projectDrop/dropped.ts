// Reads the files of a native drop. The browser hands out a drop's entries
// only while the drop event runs, so they are taken at once and read after.
import type { DesktopItem } from './ProjectDrop';

interface Entry {
  isFile: boolean;
  isDirectory: boolean;
  name: string;
  file?(ok: (f: File) => void, fail: (e: unknown) => void): void;
  createReader?(): { readEntries(ok: (list: Entry[]) => void, fail: (e: unknown) => void): void };
}

async function walk(entry: Entry, prefix: string, out: DesktopItem[]): Promise<void> {
  if (entry.isFile && entry.file) {
    const file = await new Promise<File>((ok, fail) => entry.file!(ok, fail));
    out.push({ path: prefix + entry.name, file });
    return;
  }
  if (!entry.isDirectory || !entry.createReader) return;
  const folder = `${prefix}${entry.name}/`;
  out.push({ path: folder, file: null });
  const reader = entry.createReader();
  // A directory reader answers in batches until it answers an empty one.
  for (;;) {
    const batch = await new Promise<Entry[]>((ok, fail) => reader.readEntries(ok, fail));
    if (!batch.length) break;
    for (const child of batch) await walk(child, folder, out);
  }
}

/** Takes the drop's entries now and answers their files (with folder contents) later. */
export function takeDropped(data: DataTransfer | null | undefined): Promise<DesktopItem[]> {
  if (!data) return Promise.resolve([]);
  const entries: Entry[] = [];
  const plain: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file') continue;
    const entry = (item as DataTransferItem & { webkitGetAsEntry?: () => Entry | null }).webkitGetAsEntry?.();
    if (entry) entries.push(entry);
    else {
      const f = item.getAsFile();
      if (f) plain.push(f);
    }
  }
  if (!entries.length && !plain.length) plain.push(...Array.from(data.files ?? []));
  return (async () => {
    const out: DesktopItem[] = plain.map((file) => ({ path: file.name, file }));
    for (const e of entries) await walk(e, '', out);
    return out;
  })();
}
