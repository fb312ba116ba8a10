// Home and End for long lists, the follow-up scroll to the end of lists that
// grow while loading, and the floating button that jumps back to the top.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ArrowDown, ArrowUp } from 'lucide-react';
import { t } from '../shell/lang';
import { shortcutLabel } from './shortcut';
import { useNarrow } from './primitives';

interface Registered {
  el: HTMLElement;
  top: boolean;
  end: boolean;
  keys: boolean;
}

const lists = new Set<Registered>();
let lastUsed: Registered | null = null;
let listening = false;
const generations = new WeakMap<HTMLElement, number>();

const IGNORED =
  "input, textarea, select, [contenteditable=''], [contenteditable='true'], [role='slider'], [role='spinbutton'], [role='textbox'], [role='combobox'], [role='menu'], [role='menubar'], [role='tablist'], [role='separator']";

function innermost(target: EventTarget | null): Registered | null {
  if (!(target instanceof Node)) return null;
  let best: Registered | null = null;
  for (const l of lists) if (l.el.contains(target) && (!best || best.el.contains(l.el))) best = l;
  return best;
}

function visible(el: HTMLElement): boolean {
  return el.isConnected && el.clientHeight > 0 && el.getClientRects().length > 0 && !el.closest("[inert], [aria-hidden='true']");
}

function install(): void {
  if (listening) return;
  listening = true;
  const remember = (e: Event) => {
    const l = innermost(e.target);
    if (l) lastUsed = l;
  };
  document.addEventListener('pointerdown', remember, true);
  document.addEventListener('focusin', remember, true);
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Home' && e.key !== 'End') return;
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.defaultPrevented || e.isComposing) return;
    const active = document.activeElement;
    if (active instanceof Element && active.closest(IGNORED)) return;
    let list: Registered | null = null;
    if (!active || active === document.body || active === document.documentElement) {
      list = lastUsed && lists.has(lastUsed) && visible(lastUsed.el) ? lastUsed : null;
    } else list = innermost(active);
    if (!list || !list.keys) return;
    const modal = [...document.querySelectorAll("[aria-modal='true']")];
    if (modal.some((m) => !m.contains(list!.el))) return;
    const toEnd = e.key === 'End';
    if (toEnd ? !list.end : !list.top) return;
    e.preventDefault();
    scrollToEdge(list.el, toEnd);
  });
}

const reducedMotion = () => typeof window !== 'undefined' && !!window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

/** Scrolls a list to its start or end; at the end it follows content that keeps loading. */
export function scrollToEdge(el: HTMLElement, toEnd: boolean): void {
  const smooth = !reducedMotion();
  const gen = (generations.get(el) ?? 0) + 1;
  generations.set(el, gen);
  el.scrollTo({ top: toEnd ? el.scrollHeight : 0, behavior: smooth ? 'smooth' : 'auto' });
  if (!toEnd) return;
  let checks = 0;
  let lastTop = el.scrollTop;
  const check = () => {
    if (!el.isConnected || generations.get(el) !== gen || checks > 8) return;
    if (el.scrollTop < lastTop - 4) return;
    checks++;
    const remaining = el.scrollHeight - el.clientHeight - el.scrollTop;
    if (remaining > 2) el.scrollTo({ top: el.scrollHeight });
    lastTop = el.scrollTop;
    if (remaining > 2 || checks < 2) setTimeout(check, 120);
  };
  setTimeout(check, smooth ? 600 : 0);
}

/** Scrolls the largest scrolled list inside the container to the top. */
export function scrollToTop(container?: Element | null): boolean {
  let best: Registered | null = null;
  let area = 0;
  for (const l of lists) {
    if (!l.top || l.el.scrollTop <= 0 || !visible(l.el) || (container && !container.contains(l.el))) continue;
    const a = l.el.clientWidth * l.el.clientHeight;
    if (a > area) {
      area = a;
      best = l;
    }
  }
  if (!best) return false;
  scrollToEdge(best.el, false);
  return true;
}

export interface JumpButtonProps {
  label: string;
  shortcut?: string;
  text?: string;
  down?: boolean;
  center?: boolean;
  strong?: boolean;
  leaving?: boolean;
  className?: string;
  onClick: () => void;
}

export function JumpButton({ label, shortcut, text, down, center, strong, leaving, className, onClick }: JumpButtonProps) {
  const Icon = down ? ArrowDown : ArrowUp;
  const cls = `ui-jump${text ? ' has-text' : ''}${center ? ' is-center' : ''}${strong ? ' is-strong' : ''}${leaving ? ' is-leaving' : ''}${className ? ` ${className}` : ''}`;
  return (
    <button type="button" className={cls} aria-label={label} data-tip={shortcut ? `${label}  ${shortcut}` : label} onClick={onClick}>
      <Icon size={16} aria-hidden="true" />
      {text && <span>{text}</span>}
    </button>
  );
}

type Phase = 'off' | 'on' | 'out';

export function useListJump(options: { top?: boolean; end?: boolean; keys?: boolean; button?: boolean; screens?: number } = {}) {
  const { top = true, end = true, keys = true, button = true, screens = 2 } = options;
  const [phase, setPhase] = useState<Phase>('off');
  const reg = useRef<Registered | null>(null);
  const jumping = useRef(false);
  const cleanup = useRef<(() => void) | null>(null);
  const narrow = useNarrow();

  const ref = useCallback(
    (el: HTMLElement | null) => {
      cleanup.current?.();
      cleanup.current = null;
      if (!el) return;
      install();
      const r: Registered = { el, top, end, keys };
      lists.add(r);
      reg.current = r;
      let leaveTimer: ReturnType<typeof setTimeout> | undefined;
      const measure = () => {
        const far = el.clientHeight > 0 && el.scrollTop > screens * el.clientHeight;
        if (jumping.current && !far) jumping.current = false;
        setPhase((p) => {
          if (far && !jumping.current) {
            clearTimeout(leaveTimer);
            return 'on';
          }
          if (p === 'on') {
            leaveTimer = setTimeout(() => setPhase((q) => (q === 'out' ? 'off' : q)), 160);
            return 'out';
          }
          return p;
        });
      };
      el.addEventListener('scroll', measure, { passive: true });
      const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
      ro?.observe(el);
      // The observer's first call comes right after the browser laid the list out; a frame
      // callback read the sizes before that layout and made the browser lay out the whole first
      // view just for them.
      const frame = ro ? 0 : requestAnimationFrame(measure);
      cleanup.current = () => {
        lists.delete(r);
        if (lastUsed === r) lastUsed = null;
        el.removeEventListener('scroll', measure);
        ro?.disconnect();
        if (frame) cancelAnimationFrame(frame);
        clearTimeout(leaveTimer);
      };
    },
    [top, end, keys, screens],
  );
  useEffect(() => () => cleanup.current?.(), []);

  const jump = () => {
    const el = reg.current?.el;
    if (!el) return;
    jumping.current = true;
    setPhase('out');
    setTimeout(() => setPhase((q) => (q === 'out' ? 'off' : q)), 160);
    scrollToEdge(el, false);
    if (el.tabIndex >= 0) el.focus({ preventScroll: true });
  };

  const node =
    button && phase !== 'off' ? (
      <JumpButton label={t('common.toTop')} shortcut={shortcutLabel('Home')} center={narrow} leaving={phase === 'out'} onClick={jump} />
    ) : null;
  return { ref, button: node };
}
