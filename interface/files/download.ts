// File nodes as bytes and saved downloads: one file as it is, several items
// or a folder as a ZIP, the demo data's generated files rendered as real
// files of their type. Every download runs as a transfers entry.
import type { AppState, FileNode } from '../state/core/records';
import { zipEntries } from '../state/domain/files/fileReads';
import { t } from '../shell/lang';
import { loadBlob } from './blobs';
import { canvasRenderer, demoContextFor, renderDemoFile, wordsOf, type ImageRenderer } from './demoFiles';
import type { PictureWords } from './preview/generated';
import { getState } from '../state/core/store';
import { saveDownload } from './downloads';
import { startTransfer, type TransferHandle } from './transfers';
import { zipBuild, type ZipData } from './view/filesZip';

export interface DownloadDeps {
  loadBlob(key: string): Promise<Blob | undefined>;
  /** An online-only file's bytes through the sync client (the mirror's `downloadLocal`). */
  downloadLocal(node: FileNode, transfer?: TransferHandle): Promise<Blob>;
  save(blob: Blob, name: string, transfer: TransferHandle): Promise<unknown>;
  startTransfer: typeof startTransfer;
  render: ImageRenderer;
  /** The words of the current demo set. */
  words(): PictureWords;
  filesWord(): string;
}

const TEXT_TYPE = /^text\//i;

export function createDownloads(deps: DownloadDeps) {
  /** The bytes of a node and the name to save them under. */
  async function fileBlob(node: FileNode, transfer?: TransferHandle): Promise<{ blob: Blob; name: string }> {
    const c = node.content;
    if (c?.type === 'text') {
      const mime = node.mime || 'application/octet-stream';
      return { blob: new Blob([c.text], { type: TEXT_TYPE.test(mime) && !/charset=/i.test(mime) ? `${mime}; charset=utf-8` : mime }), name: node.name };
    }
    if (c?.type === 'blob') {
      if (node.cloud === 'online') {
        if (transfer) return { blob: await deps.downloadLocal(node, transfer), name: node.name };
        try {
          return { blob: await deps.downloadLocal(node), name: node.name };
        } catch {
          return { blob: new Blob([]), name: node.name };
        }
      }
      return { blob: (await deps.loadBlob(c.key)) ?? new Blob([]), name: node.name };
    }
    if (c?.type === 'generated') {
      const f = await renderDemoFile({ name: node.name, content: c }, demoContextFor(node, deps.words(), deps.render));
      return { blob: new Blob([f.bytes as BlobPart], { type: f.mime }), name: f.name };
    }
    return { blob: new Blob([]), name: node.name };
  }

  /** Saves one file as it is, anything else as one ZIP. */
  async function downloadNodes(state: AppState, nodes: readonly FileNode[], zipName?: string): Promise<void> {
    if (nodes.length === 1 && nodes[0].kind === 'file' && !zipName) {
      const node = nodes[0];
      const entry = deps.startTransfer({ name: node.name, kind: 'download', total: node.size, nodeId: node.id });
      try {
        const { blob, name } = await fileBlob(node, entry);
        await deps.save(blob, name, entry);
      } catch (e) {
        entry.fail(e);
        throw e;
      }
      return;
    }
    const entries = zipEntries(state, nodes);
    const total = entries.reduce((n, e) => n + (e.node.kind === 'file' ? (e.node.size ?? 0) : 0), 0);
    const name = zipName ?? (nodes.length === 1 ? `${nodes[0].name}.zip` : `${deps.filesWord()}.zip`);
    const entry = deps.startTransfer({ name, kind: 'download', total });
    try {
      const members: ZipData[] = [];
      let doneBytes = 0;
      for (const e of entries) {
        if (e.path.endsWith('/')) {
          members.push({ path: e.path, data: new Uint8Array(0) });
          continue;
        }
        const into: TransferHandle = { id: entry.id, progress: (loaded) => entry.progress(doneBytes + loaded, total), done: () => {}, fail: () => {} };
        const { blob, name: saved } = await fileBlob(e.node, into);
        const folder = e.path.slice(0, e.path.length - e.node.name.length);
        members.push({ path: folder + saved, data: new Uint8Array(await blob.arrayBuffer()) });
        doneBytes += e.node.size ?? blob.size;
        entry.progress(doneBytes, total);
      }
      const zip = zipBuild(members);
      await deps.save(new Blob([zip as BlobPart], { type: 'application/zip' }), name, entry);
    } catch (e) {
      entry.fail(e);
      throw e;
    }
  }

  return { fileBlob, downloadNodes };
}

const pageDownloads = createDownloads({
  loadBlob,
  downloadLocal: async (node, transfer) => (await import('./mirror')).downloadLocal(node, transfer),
  save: (blob, name, transfer) => saveDownload(blob, name, transfer),
  startTransfer,
  render: canvasRenderer,
  words: () => wordsOf(getState()),
  filesWord: () => t('common.files'),
});

export const fileBlob = pageDownloads.fileBlob;
export const downloadNodes = pageDownloads.downloadNodes;
