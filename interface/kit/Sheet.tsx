// The bottom sheet: a modal panel at the bottom of the screen, dismissed by
// dragging it down, tapping the scrim, Back or Escape.
import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useBackClose } from '../shell/backStack';

const CLOSE_DISTANCE = 80;
const FLICK_DISTANCE = 24;
const FLICK_SPEED = 0.6;

/** Whether a drag of `offset` px that took `ms` milliseconds closes the sheet. */
export function dragCloses(offset: number, ms: number): boolean {
  return offset > CLOSE_DISTANCE || (offset > FLICK_DISTANCE && offset / Math.max(1, ms) > FLICK_SPEED);
}

export interface BottomSheetProps {
  label: string;
  onClose: () => void;
  head?: ReactNode;
  children?: ReactNode;
  full?: boolean;
  className?: string;
}

export function BottomSheet({ label, onClose, head, children, full, className }: BottomSheetProps) {
  const panel = useRef<HTMLDivElement>(null);
  const latest = useRef(onClose);
  latest.current = onClose;
  const drag = useRef<{ y: number; at: number; offset: number } | null>(null);
  // Whether the press of the coming click began in the sheet or on its scrim. The long press
  // that opened a menu sheet ends in a click wherever the finger is once the sheet is up under
  // it: on the scrim, which would close the sheet again, or on one of its entries.
  const pressedHere = useRef(false);
  useBackClose(true, () => latest.current());

  useEffect(() => {
    const back = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    panel.current?.focus({ preventScroll: true });
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      // Only the topmost sheet answers.
      const sheets = document.querySelectorAll('.dv-sheet');
      if (sheets[sheets.length - 1] !== panel.current) return;
      e.stopImmediatePropagation();
      e.preventDefault();
      latest.current();
    };
    window.addEventListener('keydown', key, true);
    return () => {
      window.removeEventListener('keydown', key, true);
      if (back?.isConnected) back.focus({ preventScroll: true });
    };
  }, []);

  const setShift = (offset: number) => {
    if (panel.current) panel.current.style.transform = offset > 0 ? `translateY(${offset}px)` : '';
  };

  return createPortal(
    <div
      className="dv-sheet-scrim"
      onPointerDownCapture={() => {
        pressedHere.current = true;
      }}
      onClickCapture={(e) => {
        const pressed = pressedHere.current;
        pressedHere.current = false;
        // A click of the keyboard comes with no press (detail 0).
        if (pressed || e.detail === 0) return;
        e.preventDefault();
        e.stopPropagation();
      }}
      onClick={(e) => {
        if (e.target === e.currentTarget) latest.current();
      }}
    >
      <div ref={panel} className={`dv-sheet${full ? ' is-full' : ''}${className ? ` ${className}` : ''}`} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}>
        <div
          className="dv-sheet-top"
          onPointerDown={(e) => {
            if ((e.target as Element).closest('button, input, a, textarea, select')) return;
            drag.current = { y: e.clientY, at: performance.now(), offset: 0 };
            panel.current?.classList.add('is-dragging');
            (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
          }}
          onPointerMove={(e) => {
            if (!drag.current) return;
            drag.current.offset = Math.max(0, e.clientY - drag.current.y);
            setShift(drag.current.offset);
          }}
          onPointerUp={() => {
            const d = drag.current;
            drag.current = null;
            panel.current?.classList.remove('is-dragging');
            if (d && dragCloses(d.offset, performance.now() - d.at)) latest.current();
            else setShift(0);
          }}
          onPointerCancel={() => {
            drag.current = null;
            panel.current?.classList.remove('is-dragging');
            setShift(0);
          }}
        >
          <div className="dv-sheet-grip" aria-hidden="true" />
          {head}
        </div>
        <div className="dv-sheet-body">{children}</div>
      </div>
    </div>,
    document.body,
  );
}

export default BottomSheet;
