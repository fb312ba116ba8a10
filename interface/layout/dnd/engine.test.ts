// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { beginDrag, cursorPlacement, currentDrag, dropEffectFor, pillPlacement, registerDropZone, resolveAt, setTarget, startItemDrag, type DragPayload } from './engine';

const task: DragPayload = { kind: 'task', items: [{ kind: 'task', id: 't1', title: 'Aufmaß' }] };
const project: DragPayload = { kind: 'project', items: [{ kind: 'project', id: 'p1', title: 'Brücke' }] };

function pointer(type: string, x: number, y: number, extra: Record<string, unknown> = {}) {
  const e = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, ...extra });
  window.dispatchEvent(e);
}

let el: HTMLElement;
let inner: HTMLElement;
const cleanups: (() => void)[] = [];

beforeEach(() => {
  document.body.innerHTML = '<div id="zone"><div id="row"><span id="inner">x</span></div></div>';
  el = document.getElementById('zone')!;
  inner = document.getElementById('inner')!;
  document.elementFromPoint = () => inner;
});

afterEach(() => {
  pointer('pointerup', 0, 0);
  setTarget(null);
  while (cleanups.length) cleanups.pop()!();
  vi.useRealTimers();
});

describe('target resolution', () => {
  it('walks up to the first zone that offers a target; project payloads only reach project zones', () => {
    const outer = vi.fn(() => ({ key: 'outer', label: 'Outer', run: () => {} }));
    cleanups.push(registerDropZone(el, { resolve: outer }));
    const row = document.getElementById('row')!;
    cleanups.push(registerDropZone(row, { resolve: () => null }));
    const r = resolveAt({ x: 1, y: 1 }, task);
    expect(r?.target.key).toBe('outer');
    expect(r?.el).toBe(el);
    expect(outer).toHaveBeenCalledWith(inner, task, { x: 1, y: 1 });
    expect(resolveAt({ x: 1, y: 1 }, project)).toBeNull();
    cleanups.push(registerDropZone(row, { projects: true, resolve: () => ({ key: 'pin', label: 'Pin', el: inner }) }));
    expect(resolveAt({ x: 1, y: 1 }, project)).toMatchObject({ target: { key: 'pin' }, el: inner });
  });
});

describe('springs', () => {
  it('fire once after a 1 s rest, not again while resting, and again after moving away and resting', () => {
    vi.useFakeTimers();
    const spring = vi.fn();
    cleanups.push(registerDropZone(el, { resolve: () => ({ key: 'tab:mail', label: '', spring }) }));
    beginDrag(task, { x: 100, y: 100 });
    expect(el.getAttribute('data-drop-over')).toBe('spring');
    expect(el.hasAttribute('data-drop-arming')).toBe(true);
    vi.advanceTimersByTime(600);
    pointer('pointermove', 112, 100); // more than 8 px: the timer starts over
    vi.advanceTimersByTime(600);
    expect(spring).not.toHaveBeenCalled();
    vi.advanceTimersByTime(400);
    expect(spring).toHaveBeenCalledTimes(1);
    pointer('pointermove', 115, 103); // within 8 px of the rest point
    vi.advanceTimersByTime(3000);
    expect(spring).toHaveBeenCalledTimes(1);
    pointer('pointermove', 140, 100);
    vi.advanceTimersByTime(1000);
    expect(spring).toHaveBeenCalledTimes(2);
  });
});

describe('pointer drags', () => {
  it('start only after 5 px, run the target on release with copy from Ctrl, and clean up', () => {
    const run = vi.fn();
    cleanups.push(registerDropZone(el, { resolve: () => ({ key: 'k', label: 'Hierher', run }) }));
    const onEnd = vi.fn();
    startItemDrag({ button: 0, pointerType: 'mouse', clientX: 10, clientY: 10, target: inner, currentTarget: inner }, () => task, { onEnd });
    pointer('pointermove', 13, 12);
    expect(currentDrag()).toBeNull();
    pointer('pointermove', 20, 10);
    expect(currentDrag()).toBe(task);
    expect(document.body.dataset.dragging).toBe('task');
    expect(document.querySelector('.app-drop-pill')?.textContent).toBe('Hierher');
    expect(document.querySelector('.app-drag-card.is-live')?.textContent).toContain('Aufmaß');
    pointer('pointerup', 20, 10, { ctrlKey: true });
    expect(run).toHaveBeenCalledWith(expect.objectContaining({ kind: 'task', copy: true }));
    expect(onEnd).toHaveBeenCalledWith(true);
    expect(document.body.dataset.dragging).toBeUndefined();
    expect(document.querySelector('.app-drop-pill, .app-drag-card')).toBeNull();
  });

  it('Escape ends a drag without a drop; a press inside a button does not start one', () => {
    const run = vi.fn();
    cleanups.push(registerDropZone(el, { resolve: () => ({ key: 'k', label: 'L', run }) }));
    beginDrag(task, { x: 5, y: 5 });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    pointer('pointerup', 5, 5);
    expect(run).not.toHaveBeenCalled();
    expect(currentDrag()).toBeNull();
    el.innerHTML = '<button id="b">x</button>';
    const button = document.getElementById('b')!;
    startItemDrag({ button: 0, pointerType: 'mouse', clientX: 0, clientY: 0, target: button, currentTarget: el }, () => task);
    pointer('pointermove', 40, 40);
    expect(currentDrag()).toBeNull();
  });
});

describe('placement of the drop label', () => {
  const win = { width: 1000, height: 800 };
  it.each([
    ['a 40 px high row: centred below it', { left: 100, top: 200, right: 300, bottom: 240 }, 220, { x: 160, y: 246, at: 'below' }],
    ['a 300 px high list: inside at its right edge near the pointer', { left: 100, top: 100, right: 500, bottom: 400 }, 250, { x: 410, y: 214, at: 'inside' }],
    ['inside, clamped to the top', { left: 0, top: 100, right: 1200, bottom: 400 }, 110, { x: 910, y: 106, at: 'inside' }],
    ['inside, clamped to the bottom of the window', { left: 0, top: 100, right: 500, bottom: 900 }, 850, { x: 410, y: 770, at: 'inside' }],
  ])('%s', (_what, box, y, expected) => {
    expect(pillPlacement(box, y, 80, win)).toEqual(expected);
  });

  it('keeps the cursor label inside the window', () => {
    expect(cursorPlacement({ x: 10, y: 10 }, 100, { width: 1000, height: 800 })).toEqual({ x: 26, y: 30 });
    expect(cursorPlacement({ x: 950, y: 790 }, 100, { width: 1000, height: 800 })).toEqual({ x: 896, y: 770 });
  });
});

describe('drop effects', () => {
  it.each([
    ['', 'move', 'move'],
    ['all', 'copy', 'copy'],
    ['copyMove', 'link', 'copy'],
    ['linkMove', 'copy', 'move'],
    ['link', 'copy', 'link'],
    ['copy', 'copy', 'copy'],
    ['none', 'move', 'none'],
  ] as const)('allowed %s, wanted %s → %s', (allowed, wanted, out) => {
    expect(dropEffectFor(allowed, wanted)).toBe(out);
  });
});
