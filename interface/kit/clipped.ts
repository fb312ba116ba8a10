// Whether a text on screen is cut off, and its readable text; the tooltip
// layer shows the full text of clipped elements.

function readable(el: Element): string {
  let out = '';
  const walk = (node: Node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === 3) out += child.textContent ?? '';
      else if (child instanceof Element) {
        if (child.hasAttribute('aria-label') || child.getAttribute('aria-hidden') === 'true') out += ' ';
        else walk(child);
      }
    }
  };
  walk(el);
  const text = out.replace(/\s+/g, ' ').trim();
  return text;
}

/** The readable text of an element: text nodes in order, skipping labelled and hidden children. */
export function readableText(el: Element): string | null {
  return readable(el) || null;
}

function hiddenByAncestor(el: HTMLElement): boolean {
  let node = el.parentElement;
  for (let i = 0; i < 3 && node; i++, node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.overflowY === 'hidden' || style.overflowY === 'clip' || style.overflow === 'hidden') {
      const a = el.getBoundingClientRect();
      const b = node.getBoundingClientRect();
      return a.bottom > b.bottom + 1 || a.right > b.right + 1;
    }
  }
  return false;
}

/** The nearest element (itself and up to depth − 1 ancestors) whose text is visibly cut off, with its full text. */
export function clippedAt(element: Element | null | undefined, depth = 4): { el: HTMLElement; text: string } | null {
  let node: Element | null | undefined = element;
  for (let i = 0; i < depth && node; i++, node = node.parentElement) {
    if (!(node instanceof HTMLElement)) continue;
    if (node instanceof HTMLInputElement || node instanceof HTMLTextAreaElement) {
      if (node instanceof HTMLInputElement && node.type === 'password') return null;
      if (node.value && node.scrollWidth > node.clientWidth + 1) return { el: node, text: node.value };
      return null;
    }
    const overX = node.scrollWidth > node.clientWidth + 1;
    const overY = node.scrollHeight > node.clientHeight + 1;
    if (node.hasAttribute('data-tip-overflow')) {
      if (overX || overY || hiddenByAncestor(node)) {
        const text = readable(node);
        return text ? { el: node, text } : null;
      }
      continue;
    }
    if (!overX && !overY) continue;
    const style = getComputedStyle(node);
    const clamp = style.getPropertyValue('-webkit-line-clamp');
    if ((overX && style.textOverflow === 'ellipsis') || (overY && clamp && clamp !== 'none')) {
      const text = readable(node);
      return text ? { el: node, text } : null;
    }
  }
  return null;
}

export function clippedText(element: Element | null | undefined, depth = 4): string | null {
  return clippedAt(element, depth)?.text ?? null;
}

/** The element shows keyboard focus. */
export function keyboardFocus(element: Element | null | undefined): boolean {
  if (!element) return false;
  try {
    return element.matches(':focus-visible');
  } catch {
    return false;
  }
}
