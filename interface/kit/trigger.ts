// Who opened an overlay and where focus goes when it closes. One pair of
// document listeners tells pointer from keyboard for every overlay.

const POINTER_WINDOW_MS = 1500;
const REMEMBER_WINDOW_MS = 1000;
export const TRIGGER_SELECTOR = "button, [role='button'], a[href], summary";
export const FIRST_FIELD_SELECTOR =
  "[autofocus], [data-autofocus], input:not([disabled]), textarea:not([disabled]), select:not([disabled]), button:not([disabled]), [tabindex='0']";

let lastPress: { el: Element; at: number } | null = null;
let keyboard = false;
let remembered: { el: HTMLElement; at: number } | null = null;

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

let watching = false;
/** Installs the pair of document listeners, once (`installKit`). */
export function installTriggerWatch(): void {
  if (watching || typeof document === 'undefined') return;
  watching = true;
  document.addEventListener(
    'pointerdown',
    (e) => {
      keyboard = false;
      if (e.target instanceof Element) lastPress = { el: e.target, at: now() };
    },
    true,
  );
  document.addEventListener(
    'keydown',
    () => {
      keyboard = true;
    },
    true,
  );
}

/** The element that opened an overlay anchored at the container, and whether the keyboard opened it. */
export function findTrigger(container: Element): { element: Element; keyboard: boolean } {
  if (!keyboard && lastPress && now() - lastPress.at <= POINTER_WINDOW_MS && container.contains(lastPress.el)) {
    const opener = lastPress.el.closest(TRIGGER_SELECTOR);
    return { element: opener && container.contains(opener) ? opener : container, keyboard: false };
  }
  const active = document.activeElement;
  if (active && container.contains(active)) return { element: active, keyboard: true };
  return { element: container, keyboard: true };
}

/** Where focus should return when an overlay closes; read when it opens. */
export function focusReturnTarget(): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) return active;
  if (remembered && now() - remembered.at < REMEMBER_WINDOW_MS && remembered.el.isConnected) return remembered.el;
  return null;
}

/** Remembers the focus owner for a second: the element focus goes back to may be re-rendered meanwhile. */
export function rememberFocus(element: HTMLElement | null | undefined): void {
  if (element) remembered = { el: element, at: now() };
}

/**
 * Gives focus back to `element` on the next frame, unless it has moved on meanwhile (a click into
 * another field while the frame was slow): keys meant for that field must not reach `element`.
 */
export function focusBackOnNextFrame(element: () => HTMLElement | null | undefined): void {
  requestAnimationFrame(() => {
    const at = document.activeElement;
    if (!at || at === document.body || !at.isConnected) element()?.focus({ preventScroll: true });
  });
}

/** Marks an opening element as expanded; answers the undo. */
export function markExpanded(element: Element | null | undefined, popup: 'menu' | 'dialog'): () => void {
  if (!element || !element.matches(TRIGGER_SELECTOR)) return () => {};
  if (!element.hasAttribute('aria-haspopup')) element.setAttribute('aria-haspopup', popup);
  element.setAttribute('aria-expanded', 'true');
  return () => {
    if (element.isConnected) element.setAttribute('aria-expanded', 'false');
  };
}

/** Focuses the first field of a surface unless focus is already inside it. */
export function focusFirst(surface: HTMLElement | null | undefined): void {
  if (!surface || surface.contains(document.activeElement)) return;
  const first = surface.querySelector<HTMLElement>(FIRST_FIELD_SELECTOR);
  (first ?? surface).focus({ preventScroll: true });
}

/** Test hook: forget the pointer and keyboard memory. */
export function resetTriggerMemory(): void {
  lastPress = null;
  keyboard = false;
  remembered = null;
}
