// Inside the desktop host the web view's own reload and print keys would drop
// the interface's state or open a print dialog of the whole window; reloads
// happen only through the interface.

export interface KeyInfo {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

export function isBlockedKey(event: KeyInfo): boolean {
  const key = event.key.toLowerCase();
  const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
  if (key === 'f5' || key === 'browserrefresh' || key === 'print') return true;
  return mod && (key === 'r' || key === 'p');
}

let installed = false;

export function installKeyBlocking(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  window.addEventListener(
    'keydown',
    (event) => {
      if (isBlockedKey(event)) event.preventDefault();
    },
    true,
  );
}
