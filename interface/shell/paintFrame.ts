// The entry's first frame: the frame tree (frameTree.tsx) turned into the page's own markup and
// painted before the start, with its rendering library, has loaded. The boot frame then renders
// the same tree over it with working buttons, so the user sees one frame from the first paint on.
import { Fragment, isValidElement, type ReactNode } from 'react';
import { frameSidebarWidth, frameTree, systemButtons } from './frameTree';
import { frameText } from './frameText';
import { NARROW_QUERY } from '../kit/media';

const SVG_NS = 'http://www.w3.org/2000/svg';

const kebab = (name: string) => (name.startsWith('--') ? name : name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`));

/**
 * Markup for a tree of plain elements, as the rendering library would put it into the page:
 * function components without hooks are called, event handlers are left out (nothing works in
 * this markup yet), class names, styles and attributes are written as that library writes them.
 */
export function treeToDom(node: ReactNode, doc: Document, inSvg = false): Node[] {
  if (node === null || node === undefined || typeof node === 'boolean') return [];
  if (typeof node === 'string' || typeof node === 'number') return [doc.createTextNode(String(node))];
  if (Array.isArray(node)) return node.flatMap((n) => treeToDom(n as ReactNode, doc, inSvg));
  if (!isValidElement(node)) return [];
  const props = node.props as Record<string, unknown> & { children?: ReactNode };
  if (node.type === Fragment) return treeToDom(props.children, doc, inSvg);
  if (typeof node.type === 'function') return treeToDom((node.type as (p: unknown) => ReactNode)(props), doc, inSvg);
  if (typeof node.type !== 'string') return [];
  const svg = inSvg || node.type === 'svg';
  const el = svg ? doc.createElementNS(SVG_NS, node.type) : doc.createElement(node.type);
  for (const [name, value] of Object.entries(props)) {
    if (name === 'children' || value === null || value === undefined) continue;
    if (/^on[A-Z]/.test(name)) continue;
    if (name === 'style') {
      for (const [prop, v] of Object.entries(value as Record<string, string | number>)) {
        if (v === null || v === undefined || v === '') continue;
        el.style.setProperty(kebab(prop), typeof v === 'number' && v !== 0 && !prop.startsWith('--') ? `${v}px` : String(v));
      }
      continue;
    }
    const attr = name === 'className' ? 'class' : name;
    if (typeof value === 'boolean') {
      if (attr.startsWith('aria-') || attr.startsWith('data-')) el.setAttribute(attr, String(value));
      else if (value) el.setAttribute(attr, '');
      continue;
    }
    el.setAttribute(attr, String(value));
  }
  for (const child of treeToDom(props.children, doc, svg)) el.appendChild(child);
  return [el];
}

// A window that is not shown may get no animation frame: the start then goes on after this.
const FRAME_WAIT_MS = 100;

let paintedAt: number | null = null;

/** When (page clock) the entry's frame was painted; null until then, or when it drew none. */
export function framePaintedAt(): number | null {
  return paintedAt;
}

/**
 * Puts the frame into the root element and settles once it has been painted (or after a short
 * wait when no frame comes). The root stays as it is when it already holds anything.
 */
export function paintFrame(root: HTMLElement | null, look: { inHost: boolean; ownWindow: boolean }): Promise<void> {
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
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FRAME_WAIT_MS);
    requestAnimationFrame(() => {
      paintedAt = performance.now();
      try {
        performance.mark('dv:frame');
      } catch {
        // Marks are only for the developer tools.
      }
      // The paint follows the frame's callbacks; go on in the task after it.
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0);
    });
  });
}
