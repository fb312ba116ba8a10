// Keeps Tab and Shift+Tab inside a modal surface.
import { useEffect, type RefObject } from 'react';
import { overlayOpen } from '../shell/page';

const TABBABLE = "a[href], button, input, textarea, select, summary, [tabindex], [contenteditable='true']";

function visible(el: HTMLElement): boolean {
  return el.getClientRects().length > 0;
}

/** The elements Tab can reach inside the container, in document order. */
export function tabbables(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !el.hasAttribute('disabled') &&
      !el.closest("[inert], [aria-hidden='true']") &&
      visible(el),
  );
}

interface TabKey {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  preventDefault(): void;
}

/** Handles one key press; true when it moved focus itself. */
export function trapTab(event: TabKey, container: HTMLElement | null | undefined): boolean {
  if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey || !container) return false;
  const list = tabbables(container);
  const active = document.activeElement as HTMLElement | null;
  if (!list.length) {
    event.preventDefault();
    container.focus({ preventScroll: true });
    return true;
  }
  const first = list[0];
  const last = list[list.length - 1];
  if (!active || !container.contains(active) || active === container) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
    return true;
  }
  if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
    return true;
  }
  if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
    return true;
  }
  return false;
}

/** While mounted, Tab stays inside the referenced surface unless another overlay is open. */
export function useTabTrap(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (overlayOpen()) return;
      trapTab(e, ref.current);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [ref]);
}
