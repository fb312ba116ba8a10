// What this page is, read once from its address and environment when the
// entry module loads.
import { shellBridge } from './hostShell';

export type Scope = 'personal' | 'company';

export interface PageFlags {
  inHost: boolean;
  windowParam: string | null;
  scopeWindow: Scope | null;
  windowPage: boolean;
  ownWindow: boolean;
  isAndroid: boolean;
}

/** The flags for a page address query, user agent and shell presence. */
export function readPageFlags(search: string, userAgent: string, hasShell: boolean): PageFlags {
  const params = new URLSearchParams(search);
  const fenster = params.get('fenster');
  const windowParam = fenster ? fenster : null;
  const bereich = params.get('bereich');
  const scopeWindow: Scope | null =
    params.get('fenster') === null && (bereich === 'personal' || bereich === 'company') ? bereich : null;
  const windowPage = windowParam !== null || scopeWindow !== null;
  return {
    inHost: hasShell,
    windowParam,
    scopeWindow,
    windowPage,
    ownWindow: hasShell && windowPage,
    isAndroid: userAgent.includes('Android'),
  };
}

const hasWindow = typeof window !== 'undefined';
const flags = readPageFlags(
  hasWindow ? window.location.search : '',
  typeof navigator !== 'undefined' ? navigator.userAgent : '',
  shellBridge() !== null,
);

export const inHost = flags.inHost;
export const windowParam = flags.windowParam;
export const scopeWindow = flags.scopeWindow;
export const windowPage = flags.windowPage;
export const ownWindow = flags.ownWindow;
export const isAndroid = flags.isAndroid;

/** The file, mail, task and chat views always use their compact toolbar form. */
export const compactToolbars = true;

const OVERLAY_SELECTOR = '.app-dialog-backdrop, .app-dialog, .ui-menu, .app-popover, .tk-popover';
const CHROME_SELECTOR = '.sidebar, .sidebar-slot, .drawer-backdrop, .titlebar, .tabs, .timebar';

/** True while a dialog, menu or popover is open; global view shortcuts stand back then. */
export function overlayOpen(): boolean {
  return typeof document !== 'undefined' && document.querySelector(OVERLAY_SELECTOR) !== null;
}

/** True when the event's target lies in the window chrome (sidebar, title bar, tabs, time bar). */
export function inChrome(event: Event): boolean {
  const target = event.target;
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  if (target === document.body) return false;
  return target.closest(CHROME_SELECTOR) !== null;
}

interface KeyLike {
  key: string;
  repeat: boolean;
  target: EventTarget | null;
  currentTarget: EventTarget | null;
  preventDefault(): void;
}

/** A key handler that runs the action on Enter or Space pressed on the element itself. */
export function activateOnKey(action: () => void): (event: KeyLike) => void {
  return (event) => {
    if (event.target !== event.currentTarget) return;
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    if (event.repeat) return;
    action();
  };
}
