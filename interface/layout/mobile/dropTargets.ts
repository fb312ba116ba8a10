// Native drop targets of the file and mail views on phones and tablets:
// which kind a drag carries, a per-target enter count (so that moving over
// child elements keeps the target lit), the drop effect and the flash of the
// target that just took a drop.
import { useCallback, useEffect, useRef, useState, type DragEvent as ReactDragEvent } from 'react';
import { endNativeDrag } from '../dnd/engine';

export const CONVERSATION_DRAG_TYPE = 'application/x-drovanta-conversation';
export const FILES_DRAG_TYPE = 'application/x-drovanta-files';

export type NativeDragKind = 'mail' | 'files' | 'os';

interface DataLike {
  types?: readonly string[] | DOMStringList;
  getData?: (type: string) => string;
}

export function dragKind(data: DataLike | null | undefined): NativeDragKind | null {
  const types = Array.from((data?.types ?? []) as ArrayLike<string>);
  if (types.includes(CONVERSATION_DRAG_TYPE)) return 'mail';
  if (types.includes(FILES_DRAG_TYPE)) return 'files';
  if (types.includes('Files')) return 'os';
  return null;
}

export function draggedConversationIds(data: DataLike | null | undefined): string[] {
  const text = data?.getData?.(CONVERSATION_DRAG_TYPE) ?? '';
  return text
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);
}

export interface DropRules {
  accepts: (kind: NativeDragKind, event: ReactDragEvent) => boolean;
  effect?: (kind: NativeDragKind, event: ReactDragEvent) => DataTransfer['dropEffect'];
  onDrop: (event: ReactDragEvent, kind: NativeDragKind) => void;
}

const FLASH_MS = 900;

export function useDropTargets() {
  const counts = useRef(new Map<string, number>());
  const [over, setOver] = useState<string | null>(null);
  const [flash, setFlash] = useState<string | null>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const clear = () => {
      counts.current.clear();
      setOver(null);
    };
    window.addEventListener('dragend', clear);
    window.addEventListener('drop', clear);
    return () => {
      window.removeEventListener('dragend', clear);
      window.removeEventListener('drop', clear);
      if (flashTimer.current) clearTimeout(flashTimer.current);
    };
  }, []);

  const bind = useCallback((key: string, rules: DropRules) => {
    const taken = (e: ReactDragEvent) => {
      const kind = dragKind(e.dataTransfer);
      return kind && rules.accepts(kind, e) ? kind : null;
    };
    return {
      onDragEnter: (e: ReactDragEvent) => {
        if (!taken(e)) return;
        e.preventDefault();
        counts.current.set(key, (counts.current.get(key) ?? 0) + 1);
        setOver(key);
      },
      onDragOver: (e: ReactDragEvent) => {
        const kind = taken(e);
        if (!kind) return;
        e.preventDefault();
        const copy = e.ctrlKey || e.altKey;
        e.dataTransfer.dropEffect = rules.effect?.(kind, e) ?? (kind === 'os' || (kind === 'files' && copy) ? 'copy' : 'move');
        if (!counts.current.get(key)) {
          counts.current.set(key, 1);
          setOver(key);
        }
      },
      onDragLeave: (e: ReactDragEvent) => {
        if (!taken(e)) return;
        const n = Math.max(0, (counts.current.get(key) ?? 0) - 1);
        counts.current.set(key, n);
        if (n === 0) setOver((o) => (o === key ? null : o));
      },
      onDrop: (e: ReactDragEvent) => {
        counts.current.clear();
        setOver(null);
        const kind = taken(e);
        if (!kind) return;
        e.preventDefault();
        endNativeDrag();
        rules.onDrop(e, kind);
      },
    };
  }, []);

  const confirm = useCallback((key: string) => {
    if (flashTimer.current) clearTimeout(flashTimer.current);
    setFlash(key);
    flashTimer.current = setTimeout(() => setFlash(null), FLASH_MS);
  }, []);

  return { over, flash, bind, confirm };
}
