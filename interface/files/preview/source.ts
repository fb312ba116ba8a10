// What a viewer reads of a file record: its bytes (from the blob store, the
// file on disk or its text), a key that changes with the content, and a small
// cache of finished results so that moving back to a file does not parse it again.
import type { FileNode } from '../../state/core/records';
import { loadBlob } from '../blobs';

/** Identity of a node's content: a new version gets a new key, and with it a fresh preview. */
export function sourceKey(node: FileNode): string {
  const base = node.content?.type === 'blob' ? node.content.key : node.id;
  const tag = node.graph?.etag;
  return `${base}@${tag ?? `${node.modifiedAt ?? ''}:${node.size ?? 0}`}`;
}

/** The node's whole content, or null when it cannot be had here (online only, nothing stored). */
export async function nodeBytes(node: FileNode): Promise<Uint8Array | null> {
  if (node.cloud === 'online') return null;
  const c = node.content;
  try {
    if (c?.type === 'text') return new TextEncoder().encode(c.text);
    if (c?.type === 'blob') {
      const blob = await loadBlob(c.key);
      return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
    }
  } catch {
    return null;
  }
  return null;
}

const MEMO_MAX = 48;
const memo = new Map<string, Promise<unknown>>();

/**
 * One promise per key among the last 48 asked for; a hit becomes the newest.
 * A promise that rejects or ends in null leaves, so the next request tries again.
 */
export function memoPreview<T>(key: string, factory: () => Promise<T>): Promise<T> {
  const hit = memo.get(key) as Promise<T> | undefined;
  if (hit) {
    memo.delete(key);
    memo.set(key, hit);
    return hit;
  }
  const made = factory();
  memo.set(key, made);
  while (memo.size > MEMO_MAX) memo.delete(memo.keys().next().value as string);
  const drop = () => {
    if (memo.get(key) === made) memo.delete(key);
  };
  made.then((v) => v == null && drop(), drop);
  return made;
}

/** For tests: forget every kept result. */
export function clearPreviewMemo(): void {
  memo.clear();
}
