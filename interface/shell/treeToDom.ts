// A tree of plain elements turned into the page's markup, as the rendering library would put it
// there, without that library: the page's first frame is built with it before the library has
// loaded (frameTree.tsx, paintFrame.ts, firstFrame.ts).
import { Fragment } from 'react/jsx-runtime';
import type { ReactElement, ReactNode } from 'react';

const isElement = (node: unknown): node is ReactElement =>
  typeof node === 'object' && node !== null && 'type' in node && 'props' in node;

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
  if (!isElement(node)) return [];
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
