// The building blocks every view draws with: busy buttons, icon buttons, the
// checkbox, the segmented control, avatars, project icon and colour, tags,
// progress, the in-place text editor, the empty state, the form row, the
// narrow-layout hooks and the modal dialog frame.
import {
  useCallback, useEffect, useLayoutEffect, useRef, useState,
  type CSSProperties, type FormEvent, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent, type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { Check, LoaderCircle, X } from 'lucide-react';
import { t } from '../shell/lang';
import { useBackClose } from '../shell/backStack';
import { startClock } from './clock';
import { rovingHandlers } from './roving';
import { trapTab } from './focusTrap';
import { focusReturnTarget } from './trigger';
import { AUTO_COLORS, nameHash, projectColor, tagClass, tagColor } from './colors';
import { projectIconOf } from './projectIcons';
import './kit.css';

export { formatBytes } from '../state/core/format';
export { projectColor, nameHash, tagClass, tagColor, tagBackground, tagSoft, TAG_COLORS, AUTO_COLORS } from './colors';
export { PROJECT_ICONS, PROJECT_ICON_NAMES, projectIconLabel } from './projectIcons';

// ---------------------------------------------------------------- global installation

let rovingInstalled = false;
/** Installs the roving-focus handlers once, with capture, on the window and the document (`installKit`). */
export function installKeyboardFoundations(): void {
  if (rovingInstalled || typeof window === 'undefined') return;
  rovingInstalled = true;
  window.addEventListener('keydown', rovingHandlers.keydown, true);
  window.addEventListener('pointerdown', rovingHandlers.pointerdown, true);
  document.addEventListener('focusin', rovingHandlers.focusin, true);
}

// ---------------------------------------------------------------- hooks

export { NARROW_QUERY, useMedia, useNarrow } from './media';

/** The time, renewed on every boundary of `interval` while the page is shown (`startClock`). */
export function useNow(interval = 1000): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => startClock(interval, (at) => setNow(new Date(at))), [interval]);
  return now;
}

/** The busy state behind Button: a second run while a promise is pending only cancels the event. */
export function useBusy(): { on: boolean; run: (action: ((e?: Event | ReactMouseEvent) => unknown) | undefined, event?: { preventDefault(): void }) => void } {
  const [on, setOn] = useState(false);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const run = useCallback((action: ((e?: never) => unknown) | undefined, event?: { preventDefault(): void }) => {
    if (running.current) {
      event?.preventDefault();
      return;
    }
    if (!action) return;
    const result = action(event as never);
    if (result && typeof (result as Promise<unknown>).then === 'function') {
      running.current = true;
      setOn(true);
      const end = () => {
        running.current = false;
        if (mounted.current) setOn(false);
      };
      (result as Promise<unknown>).then(end, (err) => {
        end();
        throw err;
      });
    }
  }, []);
  return { on, run };
}

// ---------------------------------------------------------------- scroll rows

export function useScrollEdges(): [(el: HTMLElement | null) => void, { start: boolean; end: boolean }] {
  const [edges, setEdges] = useState({ start: false, end: false });
  const cleanup = useRef<(() => void) | null>(null);
  const ref = useCallback((el: HTMLElement | null) => {
    cleanup.current?.();
    cleanup.current = null;
    if (!el) return;
    const measure = () => {
      const start = el.scrollLeft > 1;
      const end = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
      el.toggleAttribute('data-edge-start', start);
      el.toggleAttribute('data-edge-end', end);
      setEdges((old) => (old.start === start && old.end === end ? old : { start, end }));
    };
    const wheel = (e: WheelEvent) => {
      if (el.scrollWidth <= el.clientWidth || Math.abs(e.deltaX) >= Math.abs(e.deltaY)) return;
      el.scrollLeft += e.deltaY;
      e.preventDefault();
    };
    el.addEventListener('scroll', measure, { passive: true });
    el.addEventListener('wheel', wheel, { passive: false });
    window.addEventListener('resize', measure);
    // The widths are read in a resize observer's callback, which runs after the browser has laid
    // the page out: reading them in a frame callback or right after a change of the row made the
    // browser lay out the whole page just for them, in the frame of a large first render. The row
    // and its children are watched, so a child that grows, shrinks, comes or goes is noticed; the
    // mutation observer only watches the children that come.
    const resize = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    const watchChildren = () => {
      if (!resize) return;
      resize.observe(el);
      for (const child of el.children) resize.observe(child);
    };
    watchChildren();
    const mutation = resize && typeof MutationObserver !== 'undefined' ? new MutationObserver(watchChildren) : null;
    mutation?.observe(el, { childList: true });
    const frame = resize ? 0 : requestAnimationFrame(measure);
    cleanup.current = () => {
      el.removeEventListener('scroll', measure);
      el.removeEventListener('wheel', wheel);
      window.removeEventListener('resize', measure);
      resize?.disconnect();
      mutation?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);
  useEffect(() => () => cleanup.current?.(), []);
  return [ref, edges];
}

/** Scrolls the element's parent horizontally so that the element is visible. */
export function revealInRow(element: HTMLElement | null | undefined, margin = 32, smooth = true): void {
  const row = element?.parentElement;
  if (!element || !row || row.scrollWidth <= row.clientWidth) return;
  const left = element.getBoundingClientRect().left - row.getBoundingClientRect().left + row.scrollLeft;
  const right = left + element.getBoundingClientRect().width;
  const max = row.scrollWidth - row.clientWidth;
  let target = row.scrollLeft;
  if (left - margin < row.scrollLeft) target = left - margin;
  else if (right + margin > row.scrollLeft + row.clientWidth) target = right + margin - row.clientWidth;
  if (target < margin) target = 0;
  if (target > max - margin) target = max;
  if (Math.abs(target - row.scrollLeft) > 0.5) row.scrollTo({ left: target, behavior: smooth ? 'smooth' : 'auto' });
}

/** The children of a horizontally scrolling row that are cut off at either side. */
export function partlyHidden(row: HTMLElement | null | undefined, inset = 16): HTMLElement[] {
  if (!row) return [];
  const box = row.getBoundingClientRect();
  return [...row.children].filter((c): c is HTMLElement => {
    const r = c.getBoundingClientRect();
    return r.left < box.left + inset - 1 || r.right > box.right - inset + 1;
  });
}

// ---------------------------------------------------------------- buttons

type IconLike = ReactNode;

export interface ButtonProps {
  variant?: 'default' | 'ghost' | 'primary' | 'danger' | (string & {});
  type?: 'button' | 'submit' | 'reset';
  icon?: IconLike;
  tip?: string;
  disabled?: boolean;
  className?: string;
  onClick?: (e: ReactMouseEvent<HTMLButtonElement>) => unknown;
  children?: ReactNode;
  autoFocus?: boolean;
  'aria-label'?: string;
  id?: string;
  style?: CSSProperties;
}

const Spinner = ({ size = 14 }: { size?: number }) => <LoaderCircle size={size} className="ui-spin" aria-hidden="true" />;

export function Button({ variant = 'default', type = 'button', icon, tip, disabled, className, onClick, children, autoFocus, id, style, ...rest }: ButtonProps) {
  const busy = useBusy();
  const cls = `app-btn${variant !== 'default' ? ` is-${variant}` : ''}${busy.on ? ' is-busy' : ''}${className ? ` ${className}` : ''}`;
  return (
    <button
      type={type}
      id={id}
      style={style}
      className={cls}
      data-tip={tip}
      disabled={disabled}
      aria-busy={busy.on || undefined}
      aria-label={rest['aria-label']}
      data-autofocus={autoFocus ? '' : undefined}
      onClick={(e) => busy.run(onClick as never, e)}
    >
      {busy.on ? <Spinner /> : icon}
      {children}
    </button>
  );
}

export interface IconButtonProps {
  icon: IconLike;
  label: string;
  small?: boolean;
  on?: boolean;
  expanded?: boolean;
  popup?: string | false;
  shortcut?: string;
  disabled?: boolean;
  style?: CSSProperties;
  className?: string;
  onClick?: (e: ReactMouseEvent<HTMLButtonElement>) => unknown;
  onPointerDown?: (e: React.PointerEvent<HTMLButtonElement>) => void;
}

export function IconButton({ icon, label, small, on, expanded, popup, shortcut, disabled, style, className, onClick, onPointerDown }: IconButtonProps) {
  const cls = `app-icon-btn${small ? ' is-small' : ''}${on ? ' is-on' : ''}${className ? ` ${className}` : ''}`;
  return (
    <button
      type="button"
      className={cls}
      aria-label={label}
      aria-pressed={on === undefined ? undefined : on}
      aria-expanded={expanded}
      aria-haspopup={expanded !== undefined && popup !== false ? ((popup || 'menu') as 'menu') : undefined}
      data-tip={shortcut ? `${label}  ${shortcut}` : label}
      disabled={disabled}
      style={style}
      onClick={onClick}
      onPointerDown={onPointerDown}
    >
      {icon}
    </button>
  );
}

export function Checkbox({ checked, onChange, label, round, disabled, tip }: { checked: boolean; onChange: (next: boolean) => void; label?: string; round?: boolean; disabled?: boolean; tip?: string }) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={`app-check${checked ? ' is-on' : ''}${round ? ' is-round' : ''}`}
      data-tip={tip ?? label}
      onClick={(e) => {
        e.stopPropagation();
        onChange(!checked);
      }}
    >
      {checked && <Check size={12} strokeWidth={2.5} aria-hidden="true" />}
    </button>
  );
}

export interface SegmentOption<V> {
  value: V;
  label: ReactNode;
  tip?: string;
}

export function Segmented<V extends string | number>({ value, options, onChange, label }: { value: V; options: readonly SegmentOption<V>[]; onChange: (v: V) => void; label?: string }) {
  const [rowRef] = useScrollEdges();
  const row = useRef<HTMLDivElement | null>(null);
  const setRef = useCallback(
    (el: HTMLDivElement | null) => {
      row.current = el;
      rowRef(el);
    },
    [rowRef],
  );
  // The chosen option is brought into view once the browser has laid the row out (a resize
  // observer's first call): reading the row's widths in the commit laid out the whole page.
  useEffect(() => {
    const el = row.current;
    const reveal = () => {
      const on = el?.querySelector<HTMLElement>('.is-on');
      if (on) revealInRow(on, 24, false);
    };
    if (!el || typeof ResizeObserver === 'undefined') return reveal();
    const once = new ResizeObserver(() => {
      once.disconnect();
      reveal();
    });
    once.observe(el);
    return () => once.disconnect();
  }, [value]);
  return (
    <div className="app-segmented" role="radiogroup" aria-label={label} ref={setRef}>
      {options.map((o) => {
        const active = o.value === value;
        return (
          <button
            key={String(o.value)}
            type="button"
            role="radio"
            aria-checked={active}
            tabIndex={active ? 0 : -1}
            className={`app-segment${active ? ' is-on' : ''}`}
            aria-label={o.tip ?? (typeof o.label === 'string' ? o.label : undefined)}
            data-tip={o.tip}
            onClick={() => onChange(o.value)}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}

// ---------------------------------------------------------------- people and colours

export interface PersonLike {
  name?: string;
  initials?: string;
}

export function avatarInitials(person: PersonLike | null | undefined): string {
  if (person?.initials) return person.initials;
  const name = person?.name ?? '?';
  return name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0]!.toUpperCase())
    .join('') || '?';
}

export function avatarColor(person: PersonLike | null | undefined, color?: string): string {
  return color ?? AUTO_COLORS[nameHash(person?.name ?? '?') % 8];
}

export function Avatar({ person, size = 22, title, color }: { person?: PersonLike | null; size?: number; title?: string | false; color?: string }) {
  const name = person?.name ?? '?';
  const hue = avatarColor(person, color);
  return (
    <span
      className={`app-avatar is-${hue}`}
      role="img"
      aria-label={name}
      data-tip={title === false ? undefined : (title ?? name)}
      style={{ width: size, height: size, fontSize: Math.round(size * 0.42) }}
    >
      <span aria-hidden="true">{avatarInitials(person)}</span>
    </span>
  );
}

export function AvatarStack({ people, size = 20, max = 3 }: { people: readonly PersonLike[]; size?: number; max?: number }) {
  const shown = people.slice(0, max);
  const rest = people.length - shown.length;
  return (
    <span className="app-avatar-stack" data-tip={people.map((p) => p.name ?? '?').join(', ')}>
      {shown.map((p, i) => (
        <Avatar key={i} person={p} size={size} title={false} />
      ))}
      {rest > 0 && (
        <span className="app-avatar is-more" style={{ width: size, height: size, fontSize: Math.round(size * 0.42) }}>
          +{rest}
        </span>
      )}
    </span>
  );
}

export function progressHue(percent: number): number {
  return Math.round((Math.min(100, Math.max(0, percent)) / 100) * 125);
}

export function ProgressBar({ percent, height = 4, color, label }: { percent?: number | null; height?: number; color?: string; label?: string }) {
  const has = typeof percent === 'number';
  const fill = color ? 'var(--pc)' : has ? `hsl(${progressHue(percent!)} 72% 50%)` : 'var(--ui-line-strong)';
  const style = { height, ...(color ? { '--pc': tagColor(color) } : {}) } as CSSProperties;
  return (
    <div className="app-progress" role="progressbar" aria-label={label} aria-valuenow={has ? percent! : 0} aria-valuemin={0} aria-valuemax={100} style={style}>
      <div className="app-progress-fill" style={{ width: `${has ? Math.min(100, Math.max(0, percent!)) : 0}%`, background: fill }} />
    </div>
  );
}

export function Tag({ color = 'default', dot, tip, children }: { color?: string; dot?: boolean; tip?: string; children?: ReactNode }) {
  return (
    <span className={tagClass(color, dot ? 'has-dot' : undefined)} data-tip={tip}>
      {children}
    </span>
  );
}

export function ColorDot({ color = 'default', size = 10 }: { color?: string; size?: number }) {
  return <span className={`app-color-dot${color === 'default' ? ' is-default' : ''}`} aria-hidden="true" style={{ width: size, height: size, background: color === 'default' ? 'transparent' : tagColor(color) }} />;
}

export function IconGlyph({ name, size = 16, strokeWidth = 1.75, color }: { name?: string | null; size?: number; strokeWidth?: number; color?: string }) {
  const Icon = projectIconOf(name);
  const stroke = !color ? undefined : color === 'default' ? 'var(--ui-fg-secondary)' : tagColor(color);
  return <Icon size={size} strokeWidth={strokeWidth} color={stroke} aria-hidden="true" />;
}

export interface ProjectLike {
  id: string;
  name?: string;
  title?: string;
  icon?: string | null;
  iconColor?: string | null;
}

export function ProjectIcon({ project, size = 16 }: { project: ProjectLike | null | undefined; size?: number }) {
  return <IconGlyph name={project?.icon} size={size} color={projectColor(project)} strokeWidth={size >= 20 ? 1.6 : 1.8} />;
}

export function ProjectTag({ project, label, tip, onClick }: { project: ProjectLike; label?: string; tip?: string; onClick?: () => void }) {
  const color = projectColor(project);
  const content = (
    <>
      <ProjectIcon project={project} size={12} />
      <span className="app-ellipsis">{label ?? project.name ?? project.title}</span>
    </>
  );
  const cls = tagClass(color, 'app-project-tag');
  return onClick ? (
    <button type="button" className={cls} data-tip={tip} onClick={onClick}>
      {content}
    </button>
  ) : (
    <span className={cls} data-tip={tip}>
      {content}
    </span>
  );
}

// ---------------------------------------------------------------- in-place text

const pendingGrow = new Set<HTMLTextAreaElement>();
let growScheduled = false;
function growLater(area: HTMLTextAreaElement): void {
  pendingGrow.add(area);
  if (growScheduled) return;
  growScheduled = true;
  queueMicrotask(() => {
    growScheduled = false;
    const list = [...pendingGrow];
    pendingGrow.clear();
    for (const a of list) a.style.height = 'auto';
    const heights = list.map((a) => a.scrollHeight);
    list.forEach((a, i) => (a.style.height = `${heights[i]}px`));
  });
}

export interface InlineTextProps {
  value: string;
  onChange: (text: string) => void;
  onDone?: () => void;
  autoFocus?: boolean;
  multiline?: boolean;
  ariaLabel?: string;
  placeholder?: string;
  className?: string;
}

export function InlineText({ value, onChange, onDone, autoFocus, multiline, ariaLabel, placeholder, className }: InlineTextProps) {
  const [text, setText] = useState(value);
  const [editing, setEditing] = useState(false);
  const cancelled = useRef(false);
  const hold = useRef<ReturnType<typeof setTimeout> | null>(null);
  const field = useRef<HTMLInputElement & HTMLTextAreaElement>(null);

  useEffect(() => {
    setText(value);
    if (field.current !== document.activeElement) setEditing(false);
  }, [value]);
  useEffect(() => {
    if (autoFocus) field.current?.focus();
  }, [autoFocus]);
  useLayoutEffect(() => {
    if (multiline && field.current) growLater(field.current);
  });
  useEffect(() => () => {
    if (hold.current) clearTimeout(hold.current);
  }, []);

  const shown = editing ? text : value;
  const props = {
    ref: field,
    className: `app-inline-text${className ? ` ${className}` : ''}`,
    value: shown,
    'aria-label': ariaLabel,
    placeholder,
    onFocus: () => {
      if (hold.current) clearTimeout(hold.current);
      hold.current = null;
      setText(value);
      setEditing(true);
    },
    onChange: (e: FormEvent<HTMLInputElement | HTMLTextAreaElement>) => setText((e.target as HTMLInputElement).value),
    onClick: (e: ReactMouseEvent) => e.stopPropagation(),
    onKeyDown: (e: ReactKeyboardEvent) => {
      if (e.key === 'Escape') {
        cancelled.current = true;
        setText(value);
        e.preventDefault();
        e.stopPropagation();
        field.current?.blur();
      } else if (e.key === 'Enter' && (!multiline || e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        field.current?.blur();
      }
    },
    onBlur: () => {
      const wasCancelled = cancelled.current;
      cancelled.current = false;
      if (!wasCancelled && text !== value) {
        onChange(text);
        hold.current = setTimeout(() => setEditing(false), 800);
      } else setEditing(false);
      onDone?.();
    },
  };
  return multiline ? <textarea rows={1} {...props} /> : <input type="text" {...props} />;
}

// ---------------------------------------------------------------- layout pieces

export function EmptyPlaceholder({ icon, children, action }: { icon?: ReactNode; children?: ReactNode; action?: ReactNode }) {
  return (
    <div className="app-empty">
      {icon && <div className="app-empty-icon" aria-hidden="true">{icon}</div>}
      <div className="app-empty-text">{children}</div>
      {action && <div className="app-empty-action">{action}</div>}
    </div>
  );
}

export function FormRow({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <label className="app-form-row">
      <span className="app-form-label">{label}</span>
      <span className="app-form-value">{children}</span>
      {hint !== undefined && <span className="app-form-hint">{hint}</span>}
    </label>
  );
}

// ---------------------------------------------------------------- dialog frame

const dialogStack: object[] = [];
const isTop = (frame: object) => dialogStack[dialogStack.length - 1] === frame;

const DIALOG_FIRST =
  "[autofocus], [data-autofocus], input:not([disabled]), textarea:not([disabled]), select:not([disabled]), button:not(.app-dialog-close):not([disabled])";
const DIALOG_MARKED = '[autofocus], [data-autofocus]';
const SUBMIT_TYPES = new Set(['text', 'search', 'email', 'url', 'tel', 'number', 'password']);

export interface DialogFrameProps {
  title: ReactNode;
  icon?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  onClose: () => void;
  onSubmit?: () => unknown;
  width?: number;
  className?: string;
  confirmDiscard?: boolean;
}

export function DialogFrame({ title, icon, children, footer, onClose, onSubmit, width = 520, className, confirmDiscard }: DialogFrameProps) {
  const frame = useRef<object>({});
  const dialog = useRef<HTMLDivElement>(null);
  const edited = useRef(false);
  const [asking, setAsking] = useState(false);
  const busy = useBusy();
  const latest = useRef({ onClose, onSubmit, confirmDiscard, asking });
  latest.current = { onClose, onSubmit, confirmDiscard, asking };

  const requestClose = useCallback(() => {
    const l = latest.current;
    if (l.confirmDiscard && edited.current) setAsking(true);
    else l.onClose();
  }, []);

  useBackClose(true, () => latest.current.onClose());

  useEffect(() => {
    const me = frame.current;
    const back = focusReturnTarget();
    dialogStack.push(me);
    const el = dialog.current;
    if (el && !el.contains(document.activeElement)) {
      // A field marked for focus wins over the fields before it (a title row's icon button, say).
      const first = el.querySelector<HTMLElement>(DIALOG_MARKED) ?? el.querySelector<HTMLElement>(DIALOG_FIRST);
      (first ?? el).focus({ preventScroll: true });
    }
    const onKey = (e: KeyboardEvent) => {
      if (!isTop(me) || !dialog.current) return;
      if (e.key === 'Escape') {
        if (document.querySelector('.ui-menu')) return;
        e.stopImmediatePropagation();
        e.preventDefault();
        requestClose();
        return;
      }
      if (e.key === 'Enter' && latest.current.onSubmit && !e.defaultPrevented && !e.isComposing && !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey) {
        const target = e.target;
        if (
          target instanceof HTMLInputElement &&
          SUBMIT_TYPES.has(target.type) &&
          dialog.current.contains(target) &&
          !target.closest('[role=combobox]') &&
          target.getAttribute('aria-expanded') !== 'true' &&
          !document.querySelector('.ui-menu, .app-popover, .tk-popover')
        ) {
          e.preventDefault();
          busy.run(latest.current.onSubmit, e);
          return;
        }
      }
      trapTab(e, dialog.current);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      const at = dialogStack.indexOf(me);
      if (at >= 0) dialogStack.splice(at, 1);
      if (back && back.isConnected) back.focus({ preventScroll: true });
    };
    // The frame opens once; its handlers read the latest properties.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (typeof document === 'undefined') return null;
  const label = typeof title === 'string' ? title : undefined;
  return createPortal(
    <div
      className="app-dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (!edited.current || latest.current.confirmDiscard) requestClose();
      }}
    >
      <div
        ref={dialog}
        className={`app-dialog${className ? ` ${className}` : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        style={{ width }}
        onInput={() => {
          edited.current = true;
        }}
      >
        <div className="app-dialog-head">
          {icon && <span className="app-dialog-icon" aria-hidden="true">{icon}</span>}
          <h2 className="app-dialog-title">{title}</h2>
          <button type="button" className="app-icon-btn app-dialog-close" aria-label={t('common.close')} data-tip={t('common.close')} onClick={() => onClose()}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="app-dialog-body">{children}</div>
        {footer && <div className="app-dialog-foot">{footer}</div>}
      </div>
      {asking && (
        <DialogFrame
          title={t('dialog.discardTitle')}
          width={420}
          onClose={() => setAsking(false)}
          footer={
            <>
              <Button variant="ghost" onClick={() => setAsking(false)}>
                {t('dialog.keepEditing')}
              </Button>
              <Button
                variant="danger"
                onClick={() => {
                  setAsking(false);
                  latest.current.onClose();
                }}
              >
                {t('dialog.discard')}
              </Button>
            </>
          }
        />
      )}
    </div>,
    document.body,
  );
}

/** How many dialog frames are open (for overlays that defer to dialogs). */
export const openDialogCount = () => dialogStack.length;
