// What the file operations use of the files area: listing a folder on this
// device, a file node's bytes, the mirror's delete allowances and the blob
// store's clean-up. The entry hands the real ones in (shell/start.tsx); tests
// hand in their own. Without them the operations see the state tree only.
import type { AppState, FileNode } from '../../state/core/records';

export interface FileServices {
  /** Makes the children of a folder known to the state; failures are ignored by the callers. */
  ensureListed?(rootId: string, folderId: string | null): Promise<unknown>;
  /** The bytes of a node whose content is not text (blob store, disk or Microsoft 365). */
  fileBlob?(node: FileNode): Promise<Blob>;
  /** Deletions the caller confirmed, so that the mirror carries them to the disk. */
  allowDeletes?(ids: readonly string[], permanent?: boolean): void | Promise<void>;
  /** Stored contents that no node uses any more. */
  deleteBlobs?(keys: readonly string[]): Promise<void>;
  /** Files made by a resumed automation run: the mirror adopts an identical file already on disk. */
  noteResumedFiles?(ids: readonly string[]): void;
  /** A Word document filled from a template into the target folder, its change made through `mutate`. */
  fromTemplate?(
    request: { templateId: string; projectId: string; name?: string; target: { rootId: string; parentId: string | null } },
    context: { state: () => AppState; mutate: (label: string, recipe: (draft: AppState) => void) => void },
  ): Promise<{ fileId: string; missing: string[] }>;
}

let services: FileServices = {};

export function setFileServices(next: FileServices): void {
  services = next;
}

export function fileServices(): FileServices {
  return services;
}
