// The entry's first frame, when the page's classic script (firstFrame.ts) drew none: the frame
// tree (frameTree.tsx) turned into the page's own markup and painted before the start, with its
// rendering library, has loaded. The boot frame then renders the same tree over it with working
// buttons, so the user sees one frame from the first paint on.
import { frameSidebarWidth, frameTree, systemButtons } from './frameTree';
import { frameText } from './frameText';
import { NARROW_QUERY } from '../kit/narrowQuery';
import { firstFrame, watchFirstFrame } from './firstFrameMark';
import { treeToDom } from './treeToDom';

export { treeToDom };

/** When (page clock) the frame that the page drew itself came on screen; null when it drew none. */
export function frameShown(): Promise<number> | null {
  return firstFrame()?.shown ?? null;
}

/**
 * Puts the frame into the root element and settles once it has been painted (or after a short
 * wait when no frame comes). When the page's classic script has drawn it already, this only
 * waits for that paint; a root that holds anything else stays as it is.
 */
export function paintFrame(root: HTMLElement | null, look: { inHost: boolean; ownWindow: boolean }): Promise<void> {
  const drawn = firstFrame();
  if (drawn) return drawn.painted;
  if (!root || root.firstChild) return Promise.resolve();
  const narrow = typeof matchMedia === 'function' && matchMedia(NARROW_QUERY).matches;
  const tree = frameTree({
    ownWindow: look.ownWindow,
    narrow,
    // Only the desktop host's window has buttons of its own to draw.
    buttons: look.inHost && !systemButtons(),
    sidebarWidth: frameSidebarWidth(),
    text: frameText,
  });
  for (const node of treeToDom(tree, root.ownerDocument)) root.appendChild(node);
  return watchFirstFrame().painted;
}
