// The one drag engine of the page. Every item drag (pointer drags of rows
// and cards, the browser's own drags, drags from the desktop and from other
// windows of the program) runs through here: views register drop zones, the
// engine finds the target under the pointer, arms its spring, shows the drop
// label and the drag card, and runs the target on release.
import { useCallback, useEffect, useRef } from 'react';
import { t } from '../../shell/lang';
import { cardIcon } from './cardIcons';

export type DragKind = 'project' | 'file' | 'mail' | 'task' | 'event' | 'contact' | 'note' | 'chat' | 'attachment' | 'os' | 'mailFolder';

export interface DragItem {
  kind: DragKind;
  id: string;
  title: string;
  /** File items: a folder. */
  folder?: boolean;
  /** Attachment items: the mail that carries the attachment. */
  mailId?: string;
}

export interface DragPayload {
  kind: DragKind;
  items: DragItem[];
  /** Ctrl or Alt held while hovering or at release. */
  copy?: boolean;
  /** The browser's data of a native drop (carries dropped files). */
  data?: DataTransfer | null;
}

export type DropEffect = 'copy' | 'move' | 'link';

export interface DropTarget {
  key: string;
  /** The drop label; empty for a target that only springs. */
  label: string;
  el?: Element | null;
  run?: (payload: DragPayload) => void;
  spring?: () => void;
  effect?: DropEffect;
}

export interface DropZone {
  resolve: (hit: Element, payload: DragPayload, point: Point) => DropTarget | null;
  /** Only zones that say so receive project payloads. */
  projects?: boolean;
}

export interface Point {
  x: number;
  y: number;
}

export interface WindowBridge {
  started(payload: DragPayload): void;
  ended(): void;
  pointer?: {
    hover(payload: DragPayload | null, screen: Point): void;
    drop(payload: DragPayload, screen: Point): void;
  };
}

export const SPRING_MS = 1000;
export const SPRING_RADIUS = 8;
export const START_THRESHOLD = 5;
export const NATIVE_IDLE_MS = 1300;
export const DRAG_TYPE = 'application/x-drovanta-drag';

// ---------------------------------------------------------------- zones

const zones = new Map<Element, { current: DropZone }>();

/** Registers the element as a drop zone while it is attached; answers the ref setter. */
export function useDropZone(zone: DropZone): (el: Element | null) => void {
  const latest = useRef(zone);
  latest.current = zone;
  const attached = useRef<Element | null>(null);
  useEffect(
    () => () => {
      if (attached.current) zones.delete(attached.current);
    },
    [],
  );
  return useCallback((el: Element | null) => {
    if (attached.current && attached.current !== el) zones.delete(attached.current);
    attached.current = el;
    if (el) zones.set(el, latest);
  }, []);
}

/** For code outside React (and tests): registers a zone on an element; answers the removal. */
export function registerDropZone(el: Element, zone: DropZone): () => void {
  const holder = { current: zone };
  zones.set(el, holder);
  return () => {
    if (zones.get(el) === holder) zones.delete(el);
  };
}

interface Resolved {
  target: DropTarget;
  el: Element;
}

function hitAt(point: Point): Element | null {
  return typeof document.elementFromPoint === 'function' ? document.elementFromPoint(point.x, point.y) : null;
}

/** The first registered ancestor of the element under the point whose resolver offers a target. */
export function resolveAt(point: Point, payload: DragPayload, hit: Element | null = hitAt(point)): Resolved | null {
  for (let el: Element | null = hit; el; el = el.parentElement) {
    const zone = zones.get(el)?.current;
    if (!zone) continue;
    if (payload.kind === 'project' && !zone.projects) continue;
    const target = zone.resolve(hit!, payload, point);
    if (target) return { target, el: target.el ?? el };
  }
  return null;
}

// ---------------------------------------------------------------- state

let payload: DragPayload | null = null;
let current: Resolved | null = null;
let pointerDrag = false;
let nativeSource: DragPayload | null = null;
let windowPayload: DragPayload | null = null;
let bridge: WindowBridge | null = null;
let lastPoint: Point = { x: 0, y: 0 };
let springTimer: ReturnType<typeof setTimeout> | null = null;
let springAt: Point | null = null;
let lastSprung: string | null = null;
let restPoint: Point | null = null;
let idleTimer: ReturnType<typeof setTimeout> | null = null;
const dragListeners = new Set<() => void>();

export function currentDrag(): DragPayload | null {
  return payload;
}

export function currentTarget(): DropTarget | null {
  return current?.target ?? null;
}

/** Told when a drag starts or ends. */
export function onDragChange(listener: () => void): () => void {
  dragListeners.add(listener);
  return () => dragListeners.delete(listener);
}

function setPayload(next: DragPayload | null): void {
  if (payload === next) return;
  payload = next;
  if (typeof document !== 'undefined') {
    if (next) document.body.dataset.dragging = next.kind;
    else delete document.body.dataset.dragging;
  }
  for (const l of [...dragListeners]) l();
}

// ---------------------------------------------------------------- drop label and card

let pill: HTMLElement | null = null;
let cursorPill: HTMLElement | null = null;
let card: HTMLElement | null = null;
let cardFrame = 0;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Where the drop label sits for a target box: below a low one, else inside at its right edge near the pointer. */
export function pillPlacement(box: Box, pointerY: number, pillWidth: number, win: { width: number; height: number }): { x: number; y: number; at: 'below' | 'inside' } {
  const height = box.bottom - box.top;
  if (height < 56) return { x: box.left + (box.right - box.left) / 2 - pillWidth / 2, y: box.bottom + 6, at: 'below' };
  const right = Math.min(box.right, win.width) - 10;
  const low = Math.max(box.top, 0) + 6;
  const high = Math.min(box.bottom, win.height) - 30;
  return { x: right - pillWidth, y: Math.max(low, Math.min(high, pointerY - 36)), at: 'inside' };
}

export function cursorPlacement(point: Point, width: number, win: { width: number; height: number }): Point {
  return { x: Math.min(point.x + 16, win.width - width - 4), y: Math.min(point.y + 20, win.height - 30) };
}

function makePill(at: string): HTMLElement {
  const el = document.createElement('div');
  el.className = 'app-drop-pill';
  el.setAttribute('role', 'status');
  el.dataset.at = at;
  document.body.appendChild(el);
  return el;
}

function showPill(target: Resolved, point: Point): void {
  pill ??= makePill('inside');
  pill.textContent = target.target.label;
  const r = target.el.getBoundingClientRect();
  const place = pillPlacement(r, point.y, pill.offsetWidth, { width: window.innerWidth, height: window.innerHeight });
  pill.dataset.at = place.at;
  pill.style.transform = `translate(${Math.round(place.x)}px, ${Math.round(place.y)}px)`;
}

function hidePill(): void {
  pill?.remove();
  pill = null;
}

/** Shows (text) or removes (null) a drop label at the pointer, for views that handle a native drop area themselves. */
export function showCursorLabel(text: string | null, event?: { clientX: number; clientY: number }): void {
  if (!text) {
    cursorPill?.remove();
    cursorPill = null;
    return;
  }
  cursorPill ??= makePill('cursor');
  cursorPill.textContent = text;
  const point = event ? { x: event.clientX, y: event.clientY } : lastPoint;
  const place = cursorPlacement(point, cursorPill.offsetWidth, { width: window.innerWidth, height: window.innerHeight });
  cursorPill.style.transform = `translate(${Math.round(place.x)}px, ${Math.round(place.y)}px)`;
}

function cardKindIcon(p: DragPayload): string {
  if (p.kind === 'project' || (p.kind === 'file' && p.items.length > 0 && p.items.every((i) => i.folder))) return 'folder';
  if (p.kind === 'os') return 'file';
  return p.kind;
}

/** The drag card's element: icon, the first title and, for several items, the count. */
export function buildCard(p: DragPayload): HTMLElement {
  const el = document.createElement('div');
  el.className = `app-drag-card${p.items.length > 1 ? ' is-stack' : ''}`;
  el.setAttribute('aria-hidden', 'true');
  el.innerHTML = cardIcon(cardKindIcon(p));
  const title = document.createElement('span');
  title.className = 'app-drag-card-title';
  title.textContent = p.items[0]?.title || t('common.untitled');
  el.appendChild(title);
  if (p.items.length > 1) {
    const count = document.createElement('span');
    count.className = 'app-drag-card-count';
    count.textContent = String(p.items.length);
    el.appendChild(count);
  }
  return el;
}

function moveCard(point: Point): void {
  if (!card || cardFrame) return;
  cardFrame = requestAnimationFrame(() => {
    cardFrame = 0;
    if (card) card.style.transform = `translate(${Math.round(lastPoint.x + 14)}px, ${Math.round(lastPoint.y + 10)}px)`;
  });
  lastPoint = point;
}

function removeCard(): void {
  if (cardFrame) cancelAnimationFrame(cardFrame);
  cardFrame = 0;
  card?.remove();
  card = null;
}

// ---------------------------------------------------------------- current target and springs

function stopSpring(): void {
  if (springTimer) clearTimeout(springTimer);
  springTimer = null;
  springAt = null;
}

function clearMarks(el: Element | undefined): void {
  el?.removeAttribute('data-drop-over');
  el?.removeAttribute('data-drop-arming');
}

function armSpring(point: Point): void {
  const r = current;
  if (!r?.target.spring || r.target.key === lastSprung || restPoint || springTimer) return;
  springAt = point;
  r.el.setAttribute('data-drop-arming', '');
  springTimer = setTimeout(() => {
    springTimer = null;
    springAt = null;
    if (current !== r && current?.target.key !== r.target.key) return;
    const live = current ?? r;
    live.el.removeAttribute('data-drop-arming');
    lastSprung = live.target.key;
    restPoint = { ...lastPoint };
    live.el.setAttribute('data-drop-sprung', '');
    setTimeout(() => live.el.removeAttribute('data-drop-sprung'), 400);
    live.target.spring?.();
    setTimeout(() => {
      if (payload) setTargetAt(lastPoint);
    }, 60);
  }, SPRING_MS);
}

function droppable(target: DropTarget | undefined): boolean {
  return !!target?.run && !!target.label;
}

/** Makes the resolved target current (or clears it), keeping marks, label and spring in step. */
export function setTarget(next: Resolved | null, point: Point = lastPoint): void {
  if (next && current && next.target.key === current.target.key && next.el === current.el) {
    current = next;
    if (droppable(next.target)) showPill(next, point);
    moveWhileArmed(point);
    return;
  }
  clearMarks(current?.el);
  stopSpring();
  if (current?.target.key !== next?.target.key) {
    lastSprung = null;
    restPoint = null;
  }
  current = next;
  if (!next) {
    hidePill();
    return;
  }
  next.el.setAttribute('data-drop-over', droppable(next.target) ? '' : 'spring');
  if (droppable(next.target)) showPill(next, point);
  else hidePill();
  armSpring(point);
}

const far = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y) > SPRING_RADIUS;

function moveWhileArmed(point: Point): void {
  if (restPoint) {
    if (!far(point, restPoint)) return;
    // Moved away after a spring: the same target may spring again once the pointer rests.
    restPoint = null;
    lastSprung = null;
  }
  if (springTimer && springAt && far(point, springAt)) {
    stopSpring();
    current?.el.removeAttribute('data-drop-arming');
  }
  armSpring(point);
}

function setTargetAt(point: Point): void {
  lastPoint = point;
  if (!payload) return setTarget(null, point);
  setTarget(resolveAt(point, payload), point);
}

function endAll(): void {
  setTarget(null);
  stopSpring();
  lastSprung = null;
  restPoint = null;
  hidePill();
  showCursorLabel(null);
  removeCard();
  if (typeof document !== 'undefined') document.body.classList.remove('app-dnd-active');
  pointerDrag = false;
  setPayload(null);
}

// ---------------------------------------------------------------- pointer drags

export interface ItemDragOptions {
  allowInteractive?: boolean;
  onStart?: () => void;
  onEnd?: (dropped: boolean) => void;
  onOutside?: (screen: Point) => void;
}

const INTERACTIVE = 'input, textarea, select, button, a[href], [contenteditable=""], [contenteditable="true"], [data-nodrag]';

interface PointerLike {
  button: number;
  pointerType?: string;
  clientX: number;
  clientY: number;
  target: EventTarget | null;
  currentTarget: EventTarget | null;
}

/** Starts a pointer drag once the pointer moved 5 px from where it went down. */
export function startItemDrag(e: PointerLike, getPayload: () => DragPayload | null, options: ItemDragOptions = {}): void {
  if (e.button !== 0 || e.pointerType === 'touch' || payload) return;
  const from = e.target as Element | null;
  const starter = e.currentTarget as Element | null;
  const inner = from?.closest?.(INTERACTIVE);
  if (inner && inner !== starter && !options.allowInteractive) return;
  const start = { x: e.clientX, y: e.clientY };
  const move = (ev: PointerEvent | MouseEvent) => {
    if (Math.hypot(ev.clientX - start.x, ev.clientY - start.y) < START_THRESHOLD) return;
    stop();
    const p = getPayload();
    if (!p || !p.items.length) return;
    options.onStart?.();
    beginDrag(p, { x: ev.clientX, y: ev.clientY }, options.onEnd, options.onOutside);
  };
  const stop = () => {
    window.removeEventListener('pointermove', move, true);
    window.removeEventListener('pointerup', stop, true);
    window.removeEventListener('pointercancel', stop, true);
  };
  window.addEventListener('pointermove', move, true);
  window.addEventListener('pointerup', stop, true);
  window.addEventListener('pointercancel', stop, true);
}

const outside = (p: Point) => p.x < 0 || p.y < 0 || p.x >= window.innerWidth || p.y >= window.innerHeight;
const screenOf = (ev: { screenX: number; screenY: number }): Point => ({ x: ev.screenX * (window.devicePixelRatio || 1), y: ev.screenY * (window.devicePixelRatio || 1) });

/** Starts a pointer drag at once (ignored while a drag runs). */
export function beginDrag(p: DragPayload, point: Point, onEnd?: (dropped: boolean) => void, onOutside?: (screen: Point) => void): void {
  if (payload) return;
  pointerDrag = true;
  setPayload(p);
  document.body.classList.add('app-dnd-active');
  card = buildCard(p);
  card.classList.add('is-live');
  document.body.appendChild(card);
  lastPoint = point;
  card.style.transform = `translate(${Math.round(point.x + 14)}px, ${Math.round(point.y + 10)}px)`;
  const withBridge = p.kind !== 'project' && !!bridge?.pointer;
  setTargetAt(point);

  const move = (ev: PointerEvent | MouseEvent) => {
    const at = { x: ev.clientX, y: ev.clientY };
    moveCard(at);
    p.copy = ev.ctrlKey || ev.altKey;
    if (outside(at)) {
      if (withBridge) bridge!.pointer!.hover({ kind: p.kind, items: p.items, copy: p.copy }, screenOf(ev));
      setTarget(null, at);
      lastPoint = at;
      return;
    }
    if (withBridge) bridge!.pointer!.hover(null, screenOf(ev));
    setTargetAt(at);
  };
  const finish = (drop: boolean, ev?: PointerEvent | MouseEvent) => {
    window.removeEventListener('pointermove', move, true);
    window.removeEventListener('pointerup', up, true);
    window.removeEventListener('pointercancel', cancel, true);
    window.removeEventListener('keydown', key, true);
    window.removeEventListener('blur', cancel);
    window.removeEventListener('selectstart', noSelect, true);
    const target = current?.target;
    endAll();
    let ran = false;
    let handedOver = false;
    if (drop && ev) {
      p.copy = ev.ctrlKey || ev.altKey;
      const at = { x: ev.clientX, y: ev.clientY };
      if (target?.run) {
        target.run(p);
        ran = true;
      } else if (outside(at)) {
        if (withBridge) bridge!.pointer!.drop({ kind: p.kind, items: p.items, copy: p.copy }, screenOf(ev));
        else onOutside?.(screenOf(ev));
        handedOver = withBridge;
      }
      // The click that follows the release belongs to the drag.
      const swallow = (c: Event) => {
        c.stopPropagation();
        c.preventDefault();
      };
      window.addEventListener('click', swallow, { capture: true, once: true });
      setTimeout(() => window.removeEventListener('click', swallow, true), 0);
    }
    // A drag that ends any other way lets go of the card another window may be showing.
    if (withBridge && !handedOver) bridge!.pointer!.hover(null, { x: 0, y: 0 });
    onEnd?.(ran);
  };
  const up = (ev: PointerEvent | MouseEvent) => finish(true, ev);
  const cancel = () => finish(false);
  const key = (ev: KeyboardEvent) => {
    if (ev.key !== 'Escape') return;
    ev.preventDefault();
    ev.stopPropagation();
    finish(false);
  };
  const noSelect = (ev: Event) => ev.preventDefault();
  window.addEventListener('pointermove', move, true);
  window.addEventListener('pointerup', up, true);
  window.addEventListener('pointercancel', cancel, true);
  window.addEventListener('keydown', key, true);
  window.addEventListener('blur', cancel);
  window.addEventListener('selectstart', noSelect, true);
}

// ---------------------------------------------------------------- native drags

/** The drop effect that the data's allowed effects permit for the wanted one. */
export function dropEffectFor(allowed: string | undefined, wanted: DropEffect): DropEffect | 'none' {
  const a = allowed ?? '';
  if (!a || a === 'all' || a === 'uninitialized' || a.toLowerCase().includes(wanted)) return wanted;
  if (a === 'copyMove' || a === 'copyLink' || a === 'copy') return 'copy';
  if (a === 'linkMove' || a === 'move') return 'move';
  if (a === 'link') return 'link';
  return 'none';
}

// Files dragged in from a file manager onto the desktop window reach the page as an address
// list only; the shell says when such a drag carries files of this computer (files/projectDrop/hostDrop).
let hostFileDrag = false;

/** Whether the address list of the native drag now over the page carries files (said by the desktop shell). */
export function setHostFileDrag(on: boolean): void {
  hostFileDrag = on;
  if (!on && payload?.kind === 'os' && !nativeSource) endAll();
}

const hasFiles = (data: DataTransfer | null | undefined) => {
  const types = Array.from(data?.types ?? []);
  return types.includes('Files') || (hostFileDrag && types.includes('text/uri-list'));
};
const hasOwnType = (data: DataTransfer | null | undefined) => !!data && Array.from(data.types ?? []).includes(DRAG_TYPE);

/** For views that use the browser's own drag and drop. */
export function startNativeDrag(e: DragEvent | { dataTransfer: DataTransfer | null }, p: DragPayload): void {
  nativeSource = p;
  setPayload(p);
  const data = e.dataTransfer;
  if (data) {
    data.setData(DRAG_TYPE, p.kind);
    const snapshot = buildCard(p);
    snapshot.classList.add('is-snapshot');
    document.body.appendChild(snapshot);
    try {
      data.setDragImage(snapshot, 14, 16);
    } catch {
      // Some engines refuse custom drag images; the browser's own is fine then.
    }
    setTimeout(() => snapshot.remove(), 0);
  }
  bridge?.started(p);
}

export function endNativeDrag(): void {
  const had = nativeSource;
  nativeSource = null;
  if (had) bridge?.ended();
  if (!pointerDrag) endAll();
}

function nativePayload(data: DataTransfer | null): DragPayload | null {
  if (nativeSource) return nativeSource;
  if (windowPayload && (hasOwnType(data) || hasFiles(data))) return windowPayload;
  if (hasFiles(data)) return { kind: 'os', items: [{ kind: 'os', id: 'os', title: t('common.files') }], data };
  return null;
}

let handledTarget: { event: Event; target: DropTarget & { el: Element } } | null = null;

/** A view that handled a native drag-over itself lets the engine keep a spring-only target. */
export function noteViewDragOver(event: Event, key: string, element: Element, spring: () => void): void {
  handledTarget = { event, target: { key, label: '', el: element, spring } };
}

function restartIdle(): void {
  if (idleTimer) clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    idleTimer = null;
    if (payload?.kind === 'os' && !nativeSource) endAll();
    else setTarget(null);
  }, NATIVE_IDLE_MS);
}

function onDragEnter(e: DragEvent): void {
  if (payload || !hasFiles(e.dataTransfer)) return;
  const p = nativePayload(e.dataTransfer);
  if (p) setPayload(p);
}

function onDragOver(e: DragEvent): void {
  const p = payload && !pointerDrag ? payload : nativePayload(e.dataTransfer);
  if (!p || pointerDrag) return;
  if (!payload) setPayload(p);
  lastPoint = { x: e.clientX, y: e.clientY };
  restartIdle();
  if (cursorPill && !e.defaultPrevented) showCursorLabel(null);
  if (e.defaultPrevented) {
    const kept = handledTarget?.event === e ? handledTarget.target : null;
    setTarget(kept ? { target: kept, el: kept.el } : null);
    return;
  }
  p.copy = e.ctrlKey || e.altKey;
  const r = resolveAt(lastPoint, p, e.target as Element | null);
  setTarget(r, lastPoint);
  if (r?.target.run && e.dataTransfer) {
    e.preventDefault();
    const wanted: DropEffect = r.target.effect ?? (p.kind === 'os' || p.copy ? 'copy' : 'move');
    e.dataTransfer.dropEffect = dropEffectFor(e.dataTransfer.effectAllowed, wanted);
  } else if (p.kind === 'os' && e.dataTransfer) {
    // Files from the desktop dropped where nothing takes them must never open in the page.
    e.preventDefault();
    e.dataTransfer.dropEffect = 'none';
  }
}

function onDrop(e: DragEvent): void {
  if (pointerDrag) return;
  if (!e.defaultPrevented) {
    const p = payload ?? nativePayload(e.dataTransfer);
    if (p) {
      e.preventDefault();
      const r = resolveAt({ x: e.clientX, y: e.clientY }, p, e.target as Element | null);
      r?.target.run?.({ ...p, data: e.dataTransfer, copy: e.ctrlKey || e.altKey });
    }
  }
  nativeSource = null;
  windowPayload = null;
  endAll();
}

function onDragLeave(e: DragEvent): void {
  if (e.relatedTarget) return;
  setTarget(null);
  if (payload?.kind === 'os' && !nativeSource) endAll();
}

let installed = false;

/** The window listeners of native drags; installed once by the root. */
export function installDragListeners(): () => void {
  if (installed) return () => {};
  installed = true;
  const dragend = () => endNativeDrag();
  const captureDrop = () =>
    setTimeout(() => {
      setTarget(null);
      if (nativeSource) endNativeDrag();
    }, 0);
  window.addEventListener('dragenter', onDragEnter);
  window.addEventListener('dragover', onDragOver);
  window.addEventListener('drop', onDrop);
  window.addEventListener('drop', captureDrop, true);
  window.addEventListener('dragleave', onDragLeave);
  window.addEventListener('dragend', dragend);
  // The end-to-end driver starts item drags of kinds whose views are not on the page.
  const testHandle = (globalThis as { __drovantaTest?: Record<string, unknown> }).__drovantaTest;
  if (testHandle) testHandle.drag = { beginDrag };
  return () => {
    installed = false;
    window.removeEventListener('dragenter', onDragEnter);
    window.removeEventListener('dragover', onDragOver);
    window.removeEventListener('drop', onDrop);
    window.removeEventListener('drop', captureDrop, true);
    window.removeEventListener('dragleave', onDragLeave);
    window.removeEventListener('dragend', dragend);
  };
}

// ---------------------------------------------------------------- other windows

export function registerWindowBridge(next: WindowBridge | null): void {
  bridge = next;
}

export function setWindowDrag(p: DragPayload | null): void {
  windowPayload = p;
}

const sameItems = (a: DragPayload | null, b: DragPayload) =>
  !!a && a.items.length === b.items.length && a.items.every((i, n) => i.kind === b.items[n].kind && i.id === b.items[n].id);

/** A drag of another window hovers over this one (client point), or left it (null). */
export function hoverFromWindow(p: DragPayload | null, point: Point | null): void {
  if (!p || !point) {
    if (pointerDrag || nativeSource) return;
    setTarget(null);
    setPayload(null);
    return;
  }
  if (pointerDrag || nativeSource) return;
  if (!sameItems(payload, p)) setPayload(p);
  setTargetAt(point);
}

/** A drag of another window was released over this one; true when a target ran. */
export function dropFromWindow(p: DragPayload, point: Point): boolean {
  const r = resolveAt(point, p);
  endAll();
  if (!r?.target.run) return false;
  r.target.run(p);
  return true;
}

export function windowDragActive(): boolean {
  return !!windowPayload && !nativeSource;
}

export function isWindowDrag(data: DataTransfer | null | undefined): boolean {
  return !!windowPayload && hasOwnType(data);
}

export function draggedFileIds(): string[] {
  const p = nativeSource ?? windowPayload ?? payload;
  return p ? p.items.filter((i) => i.kind === 'file').map((i) => i.id) : [];
}
