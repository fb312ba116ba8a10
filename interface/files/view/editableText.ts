// What the text editor of the preview pane and quick look edits: a node's text
// content, or the bytes of a text-like file kept in the blob store (every file
// of a folder on this device), decoded with the encoding, byte-order mark and
// line ends the file used, so saving writes it back the same way.
import { useEffect, useState } from 'react';
import type { FileNode } from '../../state/core/records';
import { mutate } from '../../state/core/store';
import { isTextLike, saveEdited, saveText } from '../../state/domain/files/fileTree';
import { editedBytes, plainFormat, readEditable, TEXT_MAX, withLineEnds, type TextFormat } from '../../state/domain/files/textCodec';
import { loadBlob, putBlob } from '../blobs';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { zipExtract } from './filesZip';

export type Editable =
  | { state: 'loading' }
  /** Blob content that the store no longer has. */
  | { state: 'gone' }
  /** Not a text the editor opens. */
  | { state: 'none' }
  /** The text with line feeds only, as the editor shows it, and how the file was written. */
  | { state: 'ready'; text: string; format: TextFormat };

/** A text-like file whose bytes are in the blob store, small enough to edit, and on this device. */
export function isLocalContent(node: FileNode): boolean {
  return node.kind === 'file' && node.content?.type === 'blob' && node.cloud !== 'online' && (node.size ?? 0) <= TEXT_MAX && isTextLike(node);
}

/** Whether the node opens in the text editor (an archive entry when it is text-like). */
export function opensAsText(node: FileNode, fromArchive: boolean): boolean {
  if (node.kind !== 'file') return false;
  if (fromArchive) return isTextLike(node);
  return node.content?.type === 'text' || isLocalContent(node);
}

const ready = (text: string, format: TextFormat): Editable => ({ state: 'ready', text: text.replace(/\r\n/g, '\n'), format });

/** The editable text of a node, or of an entry of the archive bytes; read again when the content changes. */
export function useEditable(node: FileNode, archive: { bytes: Uint8Array; path: string } | null): Editable {
  const content = node.content;
  const sync = (): Editable | null => {
    if (archive) {
      if (!isTextLike(node)) return { state: 'none' };
      let entry: { data: Uint8Array } | undefined;
      try {
        [entry] = zipExtract(archive.bytes, [archive.path]);
      } catch {
        // An entry the extraction checks refuse (it would blow up) is not opened.
        return { state: 'none' };
      }
      if (!entry) return { state: 'gone' };
      const { text, format } = readEditable(entry.data);
      return ready(text, format);
    }
    if (content?.type === 'text') return ready(content.text, plainFormat(content.text));
    if (!isLocalContent(node)) return { state: 'none' };
    return null;
  };
  const [value, setValue] = useState<Editable>(() => sync() ?? { state: 'loading' });
  useEffect(() => {
    const now = sync();
    if (now) {
      setValue(now);
      return;
    }
    if (content?.type !== 'blob') return;
    let live = true;
    setValue({ state: 'loading' });
    loadBlob(content.key).then(
      async (blob) => {
        if (!live) return;
        if (!blob) return setValue({ state: 'gone' });
        const { text, format } = readEditable(new Uint8Array(await blob.arrayBuffer()));
        if (live) setValue(ready(text, format));
      },
      () => live && setValue({ state: 'gone' }),
    );
    return () => {
      live = false;
    };
  }, [content, archive?.bytes, archive?.path]); // eslint-disable-line react-hooks/exhaustive-deps
  return value;
}

/**
 * Saves an edited text in the file's own form: UTF-8 without a mark becomes text content with
 * the file's line ends; any other encoding is written back to bytes. One labelled change.
 */
export async function saveEditedText(node: FileNode, text: string, format: TextFormat): Promise<void> {
  if (format.encoding === 'utf-8' && !format.bom) {
    mutate(t('common.fileSaved'), (d) => saveText(d, node.id, withLineEnds(text, format.crlf)));
  } else {
    const bytes = editedBytes(text, format);
    const key = await putBlob(new Blob([bytes as BlobPart], node.mime ? { type: node.mime } : {}));
    mutate(t('common.fileSaved'), (d) => saveEdited(d, node.id, { type: 'blob', key }, bytes.length));
  }
  showToast(t('files.saved', { name: node.name }));
}
