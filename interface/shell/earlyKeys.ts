// The window-wide keys pressed while the frame is painted but the program not
// yet ready: the palette (Mod K) and the shortcut help (Mod /) are kept and
// handed to the frame's keys once they are installed, so a press in the first
// seconds is not lost. The entry module starts the hold before anything else.

export interface HeldKey {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

const HOLDER = '__drovantaEarlyKeys';
type Holder = { [HOLDER]?: { keys: HeldKey[]; stop: () => void } };

/** The two entry shortcuts, as the frame's keys read them. */
export function isEntryShortcut(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>): boolean {
  if (!(e.ctrlKey || e.metaKey)) return false;
  const key = e.key.toLowerCase();
  if (key === 'k') return !e.altKey && !e.shiftKey;
  return key === '/' || e.code === 'Slash' || e.code === 'NumpadDivide' || (e.shiftKey && (key === '7' || e.code === 'Digit7'));
}

/** Starts keeping the entry shortcuts; once per page. */
export function holdEarlyKeys(): void {
  const g = globalThis as Holder;
  if (g[HOLDER] || typeof window === 'undefined') return;
  const keys: HeldKey[] = [];
  const onKey = (e: KeyboardEvent) => {
    if (!isEntryShortcut(e)) return;
    // The browser's own Ctrl+K (its search field) must not take the press meanwhile.
    e.preventDefault();
    keys.push({ key: e.key, code: e.code, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey, target: null });
  };
  window.addEventListener('keydown', onKey, true);
  g[HOLDER] = { keys, stop: () => window.removeEventListener('keydown', onKey, true) };
}

/** Ends the hold and answers the keys kept meanwhile (none when no hold ran). */
export function takeEarlyKeys(): HeldKey[] {
  const g = globalThis as Holder;
  const held = g[HOLDER];
  if (!held) return [];
  held.stop();
  const keys = held.keys.splice(0);
  g[HOLDER] = { keys: [], stop: () => {} };
  return keys;
}
