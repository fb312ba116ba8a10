// The detail peek: a panel over the list that can be enlarged to full size
// and stepped through item by item with the arrow keys.
import { createContext, useContext, useEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { ArrowLeft, ChevronLeft, ChevronRight, Maximize2, Minimize2 } from 'lucide-react';
import { t } from '../shell/lang';
import { overlayOpen } from '../shell/page';
import { devicePrefs } from '../shell/prefs';
import { trapTab } from './focusTrap';
import { IconButton, useNarrow } from './primitives';

const FULL_PREF = 'drovanta:peek-full';

interface PeekContext {
  full: boolean;
  toggleFull: () => void;
  step?: (direction: -1 | 1) => void;
  canPrev: boolean;
  canNext: boolean;
}
const Peek = createContext<PeekContext | null>(null);

export const usePeek = () => useContext(Peek);

/** The item `direction` places away from the current one, clamped; the first item when the current one is gone. */
export function stepItem<T>(items: readonly T[], current: T | null | undefined, direction: -1 | 1): T | undefined {
  const at = current === undefined || current === null ? -1 : items.indexOf(current);
  if (at < 0) return items[0];
  return items[Math.min(items.length - 1, Math.max(0, at + direction))];
}

function useFullPref(): [boolean, () => void] {
  const prefs = devicePrefs();
  const full = useSyncExternalStore(prefs.subscribe, () => prefs.get(FULL_PREF) === true, () => false);
  return [full, () => prefs.set(FULL_PREF, !full)];
}

export interface PeekFrameProps {
  label: string;
  className?: string;
  count?: number;
  index?: number;
  onStep?: (direction: -1 | 1) => void;
  onClose: () => void;
  children?: ReactNode;
}

export function PeekFrame({ label, className, count = 0, index = -1, onStep, onClose, children }: PeekFrameProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [full, toggleFull] = useFullPref();
  const latest = useRef({ onClose, onStep });
  latest.current = { onClose, onStep };

  useEffect(() => {
    const back = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    if (!panel.current?.contains(document.activeElement)) panel.current?.focus({ preventScroll: true });
    const key = (e: KeyboardEvent) => {
      if (!panel.current) return;
      // Another overlay (dialog, menu, popover) above the peek takes the keys.
      const other = overlayOpen() || document.querySelector('.tk-popover, .dv-sheet');
      if (e.key === 'Tab') {
        if (!other) trapTab(e, panel.current);
        return;
      }
      if (other || e.ctrlKey || e.metaKey || e.altKey) return;
      if ((e.target as Element | null)?.closest?.("input, textarea, select, [contenteditable='true']")) return;
      if (e.key === 'Escape') latest.current.onClose();
      else if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && latest.current.onStep) latest.current.onStep(e.key === 'ArrowLeft' ? -1 : 1);
      else return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener('keydown', key, true);
    return () => {
      window.removeEventListener('keydown', key, true);
      if (back?.isConnected) back.focus({ preventScroll: true });
    };
  }, []);

  const ctx: PeekContext = {
    full,
    toggleFull,
    step: onStep && count >= 2 ? onStep : undefined,
    canPrev: index > 0,
    canNext: index >= 0 && index < count - 1,
  };
  return createPortal(
    <div
      className={`app-cpeek-backdrop${full ? ' is-full' : ''}`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) latest.current.onClose();
      }}
    >
      <div ref={panel} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1} className={`app-cpeek${full ? ' is-full' : ''}${className ? ` ${className}` : ''}`}>
        <Peek.Provider value={ctx}>{children}</Peek.Provider>
      </div>
    </div>,
    document.body,
  );
}

export function PeekNav() {
  const ctx = usePeek();
  if (!ctx) return null;
  return (
    <span className="app-peek-nav">
      {ctx.step && (
        <>
          <IconButton icon={<ChevronLeft size={16} />} label={t('common.previous')} shortcut="←" disabled={!ctx.canPrev} onClick={() => ctx.step!(-1)} />
          <IconButton icon={<ChevronRight size={16} />} label={t('common.next2')} shortcut="→" disabled={!ctx.canNext} onClick={() => ctx.step!(1)} />
        </>
      )}
      <span className="app-peek-full">
        <IconButton icon={ctx.full ? <Minimize2 size={15} /> : <Maximize2 size={15} />} label={ctx.full ? t('common.restoreDown') : t('ui.fullScreen')} on={ctx.full} onClick={ctx.toggleFull} />
      </span>
    </span>
  );
}

let backModes: ((mode: { onBack: () => void; title?: string; overlay: boolean } | null) => () => void) | null = null;
/** The shell installs its navigation-mode stack here; narrow back buttons register with it. */
export function setBackModeHost(host: typeof backModes): void {
  backModes = host;
}

export function BackButton({ onBack, title, label = t('common.back'), shortcut, icon }: { onBack: () => void; title?: string; label?: string; shortcut?: string; icon?: ReactNode }) {
  const narrow = useNarrow();
  const inPeek = usePeek() !== null;
  const latest = useRef(onBack);
  latest.current = onBack;
  useEffect(() => {
    if (!narrow || !backModes) return;
    return backModes({ onBack: () => latest.current(), title, overlay: inPeek });
  }, [narrow, title, inPeek]);
  if (narrow && backModes) return null;
  return <IconButton icon={icon ?? <ArrowLeft size={16} />} label={label} shortcut={shortcut} onClick={onBack} />;
}
