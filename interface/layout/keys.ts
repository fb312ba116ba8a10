// The frame's window-wide keys: the palette and the shortcut help (also inside
// text fields), undo and redo outside text fields, and the own-window keys.
import { kitStore } from '../kit/storeLink';
import { projectTitle } from '../state/domain/naming/naming';
import { t } from '../shell/lang';
import { canOpenWindows, closeOwnWindow, currentFragment, currentRoute, openProjectWindow, openScopeWindow } from '../shell/navigation';
import { ownWindow } from '../shell/page';
import { takeEarlyKeys } from '../shell/earlyKeys';
import { redoStep, undoStep } from './history';
import { setPalette, setShortcutHelp, shortcutHelpOpen } from './uiState';

function inText(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.closest) return false;
  return Boolean(el.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]'));
}

export type GlobalKey = 'undo' | 'redo' | 'palette' | 'help' | 'closeWindow' | 'openWindow';

export interface KeyContext {
  /** This page is a secondary window. */
  ownWindow: boolean;
  canOpenWindows: boolean;
  tab: string;
}

const MAIN: KeyContext = { ownWindow: false, canOpenWindows: false, tab: '' };

type KeyLike = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'target'> & { code?: string };

export function globalKeyAction(e: KeyLike, ctx: KeyContext = MAIN): GlobalKey | null {
  if (!(e.ctrlKey || e.metaKey)) return null;
  const key = e.key.toLowerCase();
  if (key === 'k' && !e.altKey && !e.shiftKey) return 'palette';
  if (key === '/' || e.code === 'Slash' || e.code === 'NumpadDivide' || (e.shiftKey && (key === '7' || e.code === 'Digit7'))) return 'help';
  if (e.altKey) return null;
  if (key === 'w' && !e.shiftKey) return ctx.ownWindow ? 'closeWindow' : null;
  if (key === 'n' && e.shiftKey) return !ctx.ownWindow && ctx.canOpenWindows && ctx.tab !== 'files' ? 'openWindow' : null;
  if (inText(e.target)) return null;
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !e.shiftKey) return 'redo';
  return null;
}

/** Opens the current place, tab and item in a window of its own. */
export function openCurrentInWindow(): void {
  const route = currentRoute();
  const fragment = currentFragment();
  if (route.projectId) {
    const p = kitStore().getState().projects.find((x) => x.id === route.projectId);
    void openProjectWindow(route.projectId, p ? projectTitle(p) : route.projectId, fragment);
  } else {
    const name = route.scope === 'company' ? (kitStore().getState().company?.name ?? t('common.company')) : t('shell.personalArea');
    void openScopeWindow(route.scope, name, fragment);
  }
}

export function installGlobalKeys(): () => void {
  const onKey = (e: KeyboardEvent) => {
    const action = globalKeyAction(e, { ownWindow, canOpenWindows: canOpenWindows(), tab: currentRoute().tab });
    if (!action) return;
    e.preventDefault();
    switch (action) {
      case 'palette':
        setShortcutHelp(false);
        setPalette(true);
        break;
      case 'help':
        setShortcutHelp(!shortcutHelpOpen());
        break;
      case 'closeWindow':
        closeOwnWindow();
        break;
      case 'openWindow':
        openCurrentInWindow();
        break;
      case 'undo':
        void undoStep();
        break;
      case 'redo':
        void redoStep();
        break;
    }
  };
  window.addEventListener('keydown', onKey);
  // What was pressed while the program started runs now, in order.
  for (const held of takeEarlyKeys()) onKey({ ...held, target: document.body, preventDefault: () => {} } as unknown as KeyboardEvent);
  return () => window.removeEventListener('keydown', onKey);
}
