// The files view's own clipboard, shared by every files view of the page:
// what was cut or copied, so that cut items can be drawn dimmed and a paste
// knows whether to move or to copy.
import { useSyncExternalStore } from 'react';
import { onClipChange, currentClip } from '../../layout/frame';

export interface FilesClip {
  mode: 'cut' | 'copy';
  ids: string[];
}

let clip: FilesClip | null = null;
const listeners = new Set<() => void>();

function tell(): void {
  for (const l of [...listeners]) l();
}

export function setFilesClip(next: FilesClip | null): void {
  clip = next && next.ids.length ? next : null;
  tell();
}

export function filesClip(): FilesClip | null {
  return clip;
}

export function useFilesClip(): FilesClip | null {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => clip,
    () => clip,
  );
}

// Content of another kind in the application clipboard ends the view's clip.
onClipChange(() => {
  const c = currentClip();
  if (c && c.kind !== 'file' && clip) setFilesClip(null);
});
