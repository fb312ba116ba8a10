// Arrow-key movement inside radio groups, tab lists and option lists, so that
// such a group is one Tab stop. The primitives module installs the three
// handlers once on the window and the document.

const GROUP = "[role='radiogroup'], [role='tablist'], [data-roving]";
const ITEM = "[role='radio'], [role='tab'], [role='option'], [data-roving-item]";
const TEXT_ENTRY = "input, textarea, select, [contenteditable='true']";

let lastKeyWasTab = false;

/** The index that an arrow key, Home or End leads to; −1 for an empty group. */
export function rovingTarget(count: number, index: number, key: string, columns = 1): number {
  if (count <= 0) return -1;
  const at = index < 0 ? 0 : index;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  if (columns > 1) {
    const step = key === 'ArrowLeft' ? -1 : key === 'ArrowRight' ? 1 : key === 'ArrowUp' ? -columns : key === 'ArrowDown' ? columns : 0;
    const next = at + step;
    return next < 0 || next >= count ? at : next;
  }
  const step = key === 'ArrowLeft' || key === 'ArrowUp' ? -1 : key === 'ArrowRight' || key === 'ArrowDown' ? 1 : 0;
  return (((at + step) % count) + count) % count;
}

function fits(item: Element, group: Element): boolean {
  const mode = group.getAttribute('data-roving');
  const role = item.getAttribute('role');
  if (mode === null) {
    if (group.getAttribute('role') === 'radiogroup') return role === 'radio';
    if (group.getAttribute('role') === 'tablist') return role === 'tab';
    return false;
  }
  return true;
}

function itemsOf(group: Element): HTMLElement[] {
  return [...group.querySelectorAll<HTMLElement>(ITEM)].filter(
    (el) =>
      el.parentElement?.closest(GROUP) === group &&
      !el.hasAttribute('disabled') &&
      el.getAttribute('aria-disabled') !== 'true' &&
      el.getClientRects().length > 0 &&
      fits(el, group),
  );
}

function resolve(target: EventTarget | null): { item: HTMLElement; group: HTMLElement } | null {
  if (!(target instanceof Element) || target.closest(TEXT_ENTRY)) return null;
  const item = target.closest<HTMLElement>(ITEM);
  if (!item) return null;
  const group = item.parentElement?.closest<HTMLElement>(GROUP);
  if (!group || group.getAttribute('data-roving') === 'off' || !fits(item, group)) return null;
  return { item, group };
}

const selected = (el: Element) => el.getAttribute('aria-checked') === 'true' || el.getAttribute('aria-selected') === 'true';

function columnsOf(items: HTMLElement[]): number {
  if (!items.length) return 1;
  const top = items[0].getBoundingClientRect().top;
  return Math.max(1, items.filter((el) => Math.abs(el.getBoundingClientRect().top - top) <= 2).length);
}

function keydown(e: KeyboardEvent): void {
  lastKeyWasTab = e.key === 'Tab';
  if (e.defaultPrevented || e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return;
  const hit = resolve(e.target);
  if (!hit) return;
  const { item, group } = hit;
  const items = itemsOf(group);
  const index = items.indexOf(item);
  if (e.key === 'Tab') {
    // The group is one stop: step to its edge and let the browser leave it.
    const edge = e.shiftKey ? items[0] : items[items.length - 1];
    if (edge && edge !== item) edge.focus({ preventScroll: true });
    return;
  }
  const keys = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End'];
  if (!keys.includes(e.key)) return;
  const mode = group.getAttribute('data-roving');
  const grid = mode === 'grid';
  if (group.getAttribute('role') === 'tablist' && !grid) {
    const vertical = group.getAttribute('aria-orientation') === 'vertical';
    const across = vertical ? ['ArrowLeft', 'ArrowRight'] : ['ArrowUp', 'ArrowDown'];
    if (across.includes(e.key)) return;
  }
  const target = rovingTarget(items.length, index, e.key, grid ? columnsOf(items) : 1);
  e.preventDefault();
  e.stopImmediatePropagation();
  const next = items[target];
  if (!next || next === item) return;
  next.focus();
  next.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  if (next.getAttribute('role') === 'radio' && mode !== 'focus') next.click();
}

function pointerdown(): void {
  lastKeyWasTab = false;
}

function focusin(e: FocusEvent): void {
  if (!lastKeyWasTab) return;
  lastKeyWasTab = false;
  const hit = resolve(e.target);
  if (!hit || selected(hit.item)) return;
  const from = e.relatedTarget;
  if (from instanceof Node && hit.group.contains(from)) return;
  const current = itemsOf(hit.group).find(selected);
  if (current) current.focus({ preventScroll: true });
}

/** The three document-level handlers (key press, pointer press, focus in). */
export const rovingHandlers = { keydown, pointerdown, focusin };
