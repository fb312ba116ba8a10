// The files view's dialogs that its parts open from anywhere: the name
// conflict question (move, copy, upload, extract), share and properties.
// One host per page draws whichever is open.
import { useSyncExternalStore } from 'react';
import type { FileNode, FileRoot } from '../../state/core/records';
import { mutate, undoThis, useAppState } from '../../state/core/store';
import { setRootLocation } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { showToast } from '../../layout/toasts';
import { ConflictDialog, LocationDialog, PropertiesDialog, ShareDialog, type ConflictChoice, type ConflictMode } from '../../kit/dialogs';

type Open =
  | { kind: 'conflict'; mode: ConflictMode; names: readonly string[]; targetName: string; done: (c: ConflictChoice | null) => void }
  | { kind: 'share'; node: FileNode }
  | { kind: 'properties'; node?: FileNode; root?: FileRoot }
  | { kind: 'location'; rootId: string };

let open: Open | null = null;
const listeners = new Set<() => void>();

function set(next: Open | null): void {
  if (open?.kind === 'conflict' && open !== next) open.done(null);
  open = next;
  for (const l of [...listeners]) l();
}

/** Asks how to treat names that exist at the target; null when the dialog is closed without a choice. */
export function askConflict(mode: ConflictMode, names: readonly string[], targetName: string): Promise<ConflictChoice | null> {
  return new Promise((done) => set({ kind: 'conflict', mode, names, targetName, done }));
}

export function openShare(node: FileNode): void {
  set({ kind: 'share', node });
}

export function openProperties(what: { node?: FileNode; root?: FileRoot }): void {
  set({ kind: 'properties', ...what });
}

/** The storage place of a company or personal root: connect it to a library or a folder, or disconnect it. */
export function openLocation(rootId: string): void {
  set({ kind: 'location', rootId });
}

export function dialogOpen(): boolean {
  return !!open;
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => {
    listeners.delete(l);
  };
};

export function FilesDialogHost() {
  const shown = useSyncExternalStore(subscribe, () => open, () => open);
  const s = useAppState();
  if (!shown) return null;
  const close = () => set(null);
  if (shown.kind === 'conflict') {
    return (
      <ConflictDialog
        mode={shown.mode}
        names={shown.names}
        targetName={shown.targetName}
        onResolve={(choice) => {
          const done = shown.done;
          open = null;
          for (const l of [...listeners]) l();
          done(choice);
        }}
        onClose={close}
      />
    );
  }
  if (shown.kind === 'share') return <ShareDialog node={shown.node} onClose={close} />;
  if (shown.kind === 'location') {
    const root = s.fileRoots.find((r) => r.id === shown.rootId);
    if (!root) return null;
    const undo = { label: t('common.undo'), run: () => undoThis() };
    return (
      <LocationDialog
        s={s}
        root={root}
        onPick={(location) => {
          close();
          mutate(t('files.locationChanged'), (d) => setRootLocation(d, root.id, location));
          showToast(t('files.locationConnected'), undo);
        }}
        onDisconnect={() => {
          close();
          mutate(t('files.locationDisconnected'), (d) => setRootLocation(d, root.id, ''));
          showToast(t('files.locationDisconnected'), undo);
        }}
        onClose={close}
      />
    );
  }
  return <PropertiesDialog s={s} node={shown.node} root={shown.root} onClose={close} />;
}
