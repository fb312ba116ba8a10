// The item clipboard: copy, cut and paste of items (projects, tasks, files …)
// between views. One clip is current per page; the system clipboard gets it
// as plain text and as HTML, the HTML marked with the clip's token, so that a
// paste of that very clip is recognised and anything else is handed to the
// view as text and (sanitised) HTML.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { t } from '../../shell/lang';
import { showToast } from '../toasts';
import { sanitizePastedHtml } from './sanitize';

export interface Clip {
  kind: string;
  ids: string[];
  mode: 'copy' | 'cut';
  label: string;
  text: string;
  html?: string;
  from: unknown;
  token: string;
}

export interface ClipDescription {
  label: string;
  text: string;
  html?: string;
}

export interface ClipSource {
  kinds: readonly string[];
  selection(): { kind: string; ids: string[] } | null;
  describe(kind: string, ids: readonly string[]): ClipDescription | null;
  from?(): unknown;
  /** true when the source took the paste. A foreign paste comes with clip null and the pasted text and (sanitised) HTML. */
  paste?(clip: Clip | null, data: { text: string; html: string }): boolean;
  duplicate?(kind: string, ids: readonly string[]): void;
}

const sources: { current: ClipSource }[] = [];
let clip: Clip | null = null;
const listeners = new Set<() => void>();
let tokens = 0;

function tell(): void {
  for (const l of [...listeners]) l();
}

/** Registers a clip source while the component is mounted; the latest one for a kind wins. */
export function useClipSource(source: ClipSource): void {
  const holder = useRef(source);
  holder.current = source;
  useEffect(() => {
    const entry = { get current() { return holder.current; } };
    sources.push(entry);
    return () => {
      const at = sources.indexOf(entry);
      if (at >= 0) sources.splice(at, 1);
    };
  }, []);
}

/** For code outside React and tests: registers a source; answers the removal. */
export function registerClipSource(source: ClipSource): () => void {
  const entry = { current: source };
  sources.push(entry);
  return () => {
    const at = sources.indexOf(entry);
    if (at >= 0) sources.splice(at, 1);
  };
}

function sourceFor(kind: string): ClipSource | null {
  for (let i = sources.length - 1; i >= 0; i--) if (sources[i].current.kinds.includes(kind)) return sources[i].current;
  return null;
}

function pasteSource(): ClipSource | null {
  for (let i = sources.length - 1; i >= 0; i--) if (sources[i].current.paste) return sources[i].current;
  return null;
}

export function currentClip(): Clip | null {
  return clip;
}

export function onClipChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useClip(): Clip | null {
  return useSyncExternalStore(onClipChange, currentClip, currentClip);
}

export function isCutPending(kind: string, id: string): boolean {
  return !!clip && clip.mode === 'cut' && clip.kind === kind && clip.ids.includes(id);
}

export function clearCut(): void {
  if (clip?.mode !== 'cut') return;
  clip = null;
  tell();
}

const escapeText = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/\n/g, '<br>');

/** The HTML that goes to the system clipboard: the clip's HTML (or its escaped text) in a span carrying the token. */
export function clipHtml(c: Clip): string {
  return `<span data-drovanta-clip="${c.token}">${c.html ?? escapeText(c.text)}</span>`;
}

function makeClip(kind: string, ids: readonly string[], mode: Clip['mode'], d: ClipDescription, from: unknown = null): Clip {
  tokens += 1;
  return { kind, ids: [...ids], mode, label: d.label, text: d.text, ...(d.html !== undefined ? { html: d.html } : {}), from, token: `clip${Date.now().toString(36)}${tokens}` };
}

function describeClip(kind: string, ids: readonly string[], mode: Clip['mode']): Clip | null {
  const source = sourceFor(kind);
  const d = source?.describe(kind, ids);
  return d ? makeClip(kind, ids, mode, d, source?.from?.() ?? null) : null;
}

async function writeSystem(c: Clip): Promise<void> {
  const board = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (!board) return;
  try {
    if (typeof ClipboardItem !== 'undefined' && board.write) {
      await board.write([
        new ClipboardItem({
          'text/plain': new Blob([c.text], { type: 'text/plain' }),
          'text/html': new Blob([clipHtml(c)], { type: 'text/html' }),
        }),
      ]);
      return;
    }
  } catch {
    // Falls back to plain text below.
  }
  try {
    await board.writeText(c.text);
  } catch {
    // Refused: the clip stays current, so a paste inside the page still works.
  }
}

function confirmToast(c: Clip): void {
  showToast(`${c.label} ${c.mode === 'copy' ? t('common.copied') : t('clip.cut')}`);
}

function become(c: Clip): void {
  clip = c;
  tell();
}

/** Sets the clip and writes the system clipboard, without a toast. */
export function setClip(kind: string, mode: Clip['mode'], ids: readonly string[], d: ClipDescription): Clip {
  const c = makeClip(kind, ids, mode, d);
  become(c);
  void writeSystem(c);
  return c;
}

/** Copies or cuts the items through the latest source of the kind, writes the system clipboard and confirms. */
export function copyItems(mode: Clip['mode'], kind: string, ids: readonly string[]): Clip | null {
  const c = describeClip(kind, ids, mode);
  if (!c) return null;
  become(c);
  confirmToast(c);
  void writeSystem(c);
  return c;
}

export function pasteClip(): boolean {
  return pasteSource()?.paste?.(clip, { text: clip?.text ?? '', html: clip ? clipHtml(clip) : '' }) ?? false;
}

export function duplicateItems(kind: string, ids: readonly string[]): void {
  sourceFor(kind)?.duplicate?.(kind, ids);
}

export interface ClipMenuEntry {
  label: string;
  shortcut: string;
  icon: 'copy' | 'scissors' | 'paste' | 'copy-plus';
  onSelect: () => void;
}

export function clipMenuItems(kind: string, ids: readonly string[], options: { cut?: boolean; paste?: boolean; duplicate?: boolean } = {}): ClipMenuEntry[] {
  const out: ClipMenuEntry[] = [{ label: t('common.copy'), shortcut: 'Mod C', icon: 'copy', onSelect: () => void copyItems('copy', kind, ids) }];
  if (options.cut !== false) out.push({ label: t('common.cut'), shortcut: 'Mod X', icon: 'scissors', onSelect: () => void copyItems('cut', kind, ids) });
  if (options.paste && clip) out.push({ label: t('common.paste', { label: clip.label }), shortcut: 'Mod V', icon: 'paste', onSelect: () => void pasteClip() });
  if (options.duplicate !== false) out.push({ label: t('common.duplicate'), shortcut: 'Mod D', icon: 'copy-plus', onSelect: () => duplicateItems(kind, ids) });
  return out;
}

// ---------------------------------------------------------------- keys and events

/** The selection to copy: the focused item (or the source's selection that holds it), else the latest non-empty selection. */
export function activeSelection(focused: Element | null = document.activeElement): { kind: string; ids: string[]; source: ClipSource } | null {
  const el = focused?.closest?.('[data-clip-kind][data-clip-id]') as HTMLElement | null;
  if (el) {
    const kind = el.dataset.clipKind!;
    const id = el.dataset.clipId!;
    const source = sourceFor(kind);
    if (!source) return null;
    const sel = source.selection();
    const ids = sel && sel.kind === kind && sel.ids.length > 1 && sel.ids.includes(id) ? sel.ids : [id];
    return { kind, ids, source };
  }
  for (let i = sources.length - 1; i >= 0; i--) {
    const sel = sources[i].current.selection();
    if (sel && sel.ids.length) return { ...sel, source: sources[i].current };
  }
  return null;
}

function editable(el: EventTarget | Element | null): boolean {
  const e = el as HTMLElement | null;
  return !!e?.closest?.('input, textarea, select, [contenteditable=""], [contenteditable="true"]');
}

function overlayOpen(): boolean {
  return !!document.querySelector('.app-dialog, [role="dialog"][aria-modal="true"], .ui-menu, .app-popover, .tk-popover');
}

const textSelected = () => {
  const s = typeof window.getSelection === 'function' ? window.getSelection() : null;
  return !!s && !s.isCollapsed && s.toString().length > 0;
};

let pending: Clip | null = null;
let pendingTimer: ReturnType<typeof setTimeout> | null = null;
let pasteExpected: ReturnType<typeof setTimeout> | null = null;

function makeFromSelection(mode: Clip['mode']): Clip | null {
  const sel = activeSelection();
  if (!sel) return null;
  const d = sel.source.describe(sel.kind, sel.ids);
  return d ? makeClip(sel.kind, sel.ids, mode, d, sel.source.from?.() ?? null) : null;
}

function onKeyDown(e: KeyboardEvent): void {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.defaultPrevented) return;
  if (editable(e.target) || editable(document.activeElement) || overlayOpen()) return;
  const key = e.key.toLowerCase();
  if (key === 'c' || key === 'x') {
    if (textSelected()) return;
    const c = makeFromSelection(key === 'c' ? 'copy' : 'cut');
    if (!c) return;
    become(c);
    confirmToast(c);
    pending = c;
    if (pendingTimer) clearTimeout(pendingTimer);
    // The copy event that follows writes it; where none comes (a key the page keeps), write directly.
    pendingTimer = setTimeout(() => {
      pendingTimer = null;
      if (pending === c) {
        pending = null;
        void writeSystem(c);
      }
    }, 60);
  } else if (key === 'v') {
    if (!pasteSource()) return;
    if (pasteExpected) clearTimeout(pasteExpected);
    pasteExpected = setTimeout(() => {
      pasteExpected = null;
      pasteClip();
    }, 80);
  } else if (key === 'd') {
    const sel = activeSelection();
    if (!sel?.source.duplicate) return;
    e.preventDefault();
    sel.source.duplicate(sel.kind, sel.ids);
  }
}

function onCopy(e: ClipboardEvent, mode: Clip['mode']): void {
  if (e.defaultPrevented || editable(e.target) || editable(document.activeElement) || textSelected()) return;
  const c = pending ?? makeFromSelection(mode);
  pending = null;
  if (!c || !e.clipboardData) return;
  e.clipboardData.setData('text/plain', c.text);
  e.clipboardData.setData('text/html', clipHtml(c));
  e.preventDefault();
  if (clip !== c) {
    become(c);
    confirmToast(c);
  }
}

const TOKEN = /data-drovanta-clip="([^"]+)"/;

/** What a paste event hands to the latest paste source: the current clip when it is that clip (or the data is empty), else the text and sanitised HTML. */
export function pasteArguments(data: { text: string; html: string }): { clip: Clip | null; text: string; html: string } {
  const token = TOKEN.exec(data.html)?.[1];
  if ((token && clip && token === clip.token) || (!data.text && !data.html)) return { clip, text: data.text, html: data.html ? sanitizePastedHtml(data.html) : '' };
  return { clip: null, text: data.text, html: sanitizePastedHtml(data.html) };
}

function onPaste(e: ClipboardEvent): void {
  if (pasteExpected) {
    clearTimeout(pasteExpected);
    pasteExpected = null;
  }
  if (e.defaultPrevented || editable(e.target) || editable(document.activeElement) || overlayOpen()) return;
  const data = e.clipboardData;
  if (data && Array.from(data.types ?? []).includes('Files')) return;
  const source = pasteSource();
  if (!source?.paste) return;
  const a = pasteArguments({ text: data?.getData('text/plain') ?? '', html: data?.getData('text/html') ?? '' });
  if (source.paste(a.clip, { text: a.text, html: a.html })) e.preventDefault();
}

let installed = false;

/** The window's clipboard keys and events; installed once by the root. */
export function installClipboard(): () => void {
  if (installed) return () => {};
  installed = true;
  const copy = (e: ClipboardEvent) => onCopy(e, 'copy');
  const cut = (e: ClipboardEvent) => onCopy(e, 'cut');
  window.addEventListener('keydown', onKeyDown);
  document.addEventListener('copy', copy);
  document.addEventListener('cut', cut);
  document.addEventListener('paste', onPaste);
  return () => {
    installed = false;
    window.removeEventListener('keydown', onKeyDown);
    document.removeEventListener('copy', copy);
    document.removeEventListener('cut', cut);
    document.removeEventListener('paste', onPaste);
  };
}
