// Undo and redo for the frame. The store module is loaded beside the root, so
// the frame reaches its history through a dynamic import, which the boot has
// already resolved by the time the root renders.
import { useEffect, useState } from 'react';
import { subscribe } from '../kit/storeLink';
import { t } from '../shell/lang';
import { showToast } from './toasts';

type StoreModule = typeof import('../state/core/store');

let loaded: StoreModule | null = null;
const loading = import('../state/core/store').then((m) => (loaded = m));

export interface HistoryState {
  canUndo: boolean;
  canRedo: boolean;
  /** The label of the step an undo would take back, or null. */
  undoLabel: string | null;
}

function read(): HistoryState {
  return { canUndo: loaded?.canUndo() ?? false, canRedo: loaded?.canRedo() ?? false, undoLabel: loaded?.undoLabel() ?? null };
}

export function useHistory(): HistoryState {
  const [h, setH] = useState(read);
  useEffect(() => {
    const update = () =>
      setH((old) => {
        const next = read();
        return old.canUndo === next.canUndo && old.canRedo === next.canRedo && old.undoLabel === next.undoLabel ? old : next;
      });
    void loading.then(update);
    return subscribe(update);
  }, []);
  return h;
}

/** Undoes the last step; with `announce` a toast names it. */
export async function undoStep(announce = true): Promise<void> {
  const store = await loading;
  if (!store.canUndo()) return;
  const label = store.undo();
  if (announce && label) showToast(t('shell.undone', { l: label }));
}

export async function redoStep(announce = true): Promise<void> {
  const store = await loading;
  if (!store.canRedo()) return;
  const label = store.redo();
  if (announce && label) showToast(t('shell.redone', { l: label }));
}
