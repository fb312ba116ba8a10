// The files view's dialogs, opened through the page's one dialog host: the
// name conflict question (move, copy, upload, extract), share, properties and
// a root's storage place. The components load as a chunk of their own.
import type { FileNode, FileRoot } from '../../state/core/records';
import { openDialog } from '../../kit/shellLinks';
import type { ConflictChoice, ConflictMode, DestinationMode, DestinationTarget } from '../../kit/dialogs';

/** The dialog types of FilesDialogs (registered by the files area's `registerFiles`). */
export const FILES_DIALOG_TYPES = ['files-conflict', 'files-share', 'files-properties', 'files-location', 'files-destination'] as const;

/** Asks how to treat names that exist at the target; null when the dialog is closed (or replaced) without a choice. */
export function askConflict(mode: ConflictMode, names: readonly string[], targetName: string): Promise<ConflictChoice | null> {
  return new Promise((done) => openDialog({ type: 'files-conflict', mode, names, targetName, done }));
}

export function openShare(node: FileNode): void {
  openDialog({ type: 'files-share', node });
}

export function openProperties(what: { node?: FileNode; root?: FileRoot }): void {
  openDialog({ type: 'files-properties', ...what });
}

/** The storage place of a company or personal root: connect it to a library or a folder, or disconnect it. */
export function openLocation(rootId: string): void {
  openDialog({ type: 'files-location', rootId });
}

export interface DestinationAsk {
  title?: string;
  /** A single confirming button (extracting, saving); without it the picker offers copy and move. */
  saveLabel?: string;
  count?: number;
  /** Items that cannot take themselves. */
  exclude?: readonly string[];
  initial?: DestinationTarget | null;
}

/** The destination picker over the user's own root, the company's and the projects'; null when closed. */
export function pickDestination(ask: DestinationAsk): Promise<{ target: DestinationTarget; mode: DestinationMode } | null> {
  return new Promise((done) => openDialog({ type: 'files-destination', ...ask, done }));
}
