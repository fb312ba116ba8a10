// Link handling of every window: which clicks stay in the page, which go to
// the system opener, and which do nothing at all. Anchors in this program
// come from mail, chat and Markdown content far more often than from its own
// chrome, so every anchor follows the content rule: only web and mail
// addresses, only when a person clicked. The program's own openings of other
// schemes (Teams, Office) go through `openExternal` and the shared list.
import { isAllowedExternal, isAllowedFromContent } from '../shell/external';

export type LinkAction = 'page' | 'open' | 'none';

export interface LinkFacts {
  /** The href attribute as written. */
  href: string;
  /** The address the page resolved it to. */
  resolved: string;
  target: string;
  download: boolean;
  /** The click came from a person (a trusted event), not from a script. */
  trusted: boolean;
}

export function linkAction(f: LinkFacts): LinkAction {
  if (f.download) return 'page';
  const href = f.href.trim();
  // In-page routes and the page's own addresses stay in the page.
  if (f.target !== '_blank' && (href.startsWith('#') || (href.startsWith('/') && !href.startsWith('//')))) return 'page';
  if (!f.trusted) return 'none';
  return isAllowedFromContent(f.resolved) ? 'open' : 'none';
}

/** Facts of the nearest link around a click target, or null. */
export function linkFactsOf(target: EventTarget | null, trusted: boolean): LinkFacts | null {
  const el = target as Element | null;
  const anchor = el && typeof el.closest === 'function' ? (el.closest('a[href], area[href]') as HTMLAnchorElement | null) : null;
  if (!anchor) return null;
  return {
    href: anchor.getAttribute('href') ?? '',
    resolved: anchor.href,
    target: anchor.getAttribute('target') ?? '',
    download: anchor.hasAttribute('download'),
    trusted,
  };
}

/**
 * Takes over link clicks and `window.open` of a window: allowed addresses go
 * to `open`, everything else is not followed at all.
 */
export function installLinkHandling(
  win: Window,
  open: (url: string) => void,
  options: { replaceWindowOpen: boolean; byPerson?: (e: MouseEvent) => boolean },
): () => void {
  const byPerson = options.byPerson ?? ((e: MouseEvent) => e.isTrusted);
  const onClick = (e: MouseEvent) => {
    if (e.defaultPrevented) return;
    const facts = linkFactsOf(e.target, byPerson(e));
    if (!facts) return;
    const action = linkAction(facts);
    if (action === 'page') return;
    e.preventDefault();
    if (action === 'open' && (e.type === 'click' || e.button === 1)) open(facts.resolved);
  };
  win.document.addEventListener('click', onClick, true);
  win.document.addEventListener('auxclick', onClick, true);
  const original = win.open;
  if (options.replaceWindowOpen) {
    // Never a second web view: the address goes to the system opener, if allowed at all.
    win.open = ((url?: string | URL) => {
      const text = url === undefined ? '' : String(url);
      if (isAllowedExternal(text)) open(text.trim());
      else console.warn('Adresse nicht geöffnet', text.slice(0, 40));
      return null;
    }) as typeof win.open;
  }
  return () => {
    win.document.removeEventListener('click', onClick, true);
    win.document.removeEventListener('auxclick', onClick, true);
    if (options.replaceWindowOpen) win.open = original;
  };
}

const editable = (target: EventTarget | null) => target instanceof Element && !!target.closest('input, textarea, [contenteditable=""], [contenteditable="true"]');
const carriesOutside = (data: DataTransfer | null) => !!data && Array.from(data.types ?? []).some((t) => t === 'Files' || t === 'text/uri-list');

/**
 * A drag from outside (files or addresses) that no target of the page took is
 * refused instead of being left to the web view, whose default is to load what
 * was dropped in place of the program. Text fields keep taking dropped text.
 * Its listeners go in at the first drag, after the page's own ones, so they
 * only see what those left untaken.
 */
export function installDropGuard(win: Window): () => void {
  const onOver = (e: DragEvent) => {
    if (e.defaultPrevented || editable(e.target) || !carriesOutside(e.dataTransfer)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'none';
  };
  const onDrop = (e: DragEvent) => {
    if (e.defaultPrevented || editable(e.target) || !carriesOutside(e.dataTransfer)) return;
    e.preventDefault();
  };
  const arm = () => {
    win.removeEventListener('dragenter', arm, true);
    win.addEventListener('dragover', onOver);
    win.addEventListener('drop', onDrop);
  };
  win.addEventListener('dragenter', arm, true);
  return () => {
    win.removeEventListener('dragenter', arm, true);
    win.removeEventListener('dragover', onOver);
    win.removeEventListener('drop', onDrop);
  };
}
