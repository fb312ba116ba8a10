// The page-wide overlays of the frame: the toast list (also the loud notice
// channel's voice), the one tooltip and the dialog host.
import { Suspense, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { loadable, type Loadable } from '../kit/loadable';
import { X } from 'lucide-react';
import { onLaut } from '../shell/notices/notices';
import { t } from '../shell/lang';
import { dismissToast, holdToasts, showToast, useToasts } from './toasts';
import type { DialogProps, DialogRequest } from './registry';
import { dialogModule } from './views';
import { setDrawer, setPalette } from './uiState';

export function Toasts() {
  const toasts = useToasts();
  return (
    <div
      className="app-toasts"
      role="status"
      aria-live="polite"
      onPointerEnter={() => holdToasts(true)}
      onPointerLeave={() => holdToasts(false)}
      onFocus={() => holdToasts(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) holdToasts(false);
      }}
    >
      {toasts.map((toast) => (
        <div key={toast.id} className="app-toast">
          <span className="app-toast-text">{toast.text}</span>
          {[toast.second, toast.action].map(
            (a, i) =>
              a && (
                <button
                  key={i}
                  type="button"
                  className="app-toast-action"
                  onClick={() => {
                    dismissToast(toast.id);
                    a.run();
                  }}
                >
                  {a.label}
                </button>
              ),
          )}
          <button type="button" className="app-icon-btn is-small app-toast-close" aria-label={t('common.close')} onClick={() => dismissToast(toast.id)}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      ))}
    </div>
  );
}

type NoticeToast = (notice: Parameters<Parameters<typeof onLaut>[0]>[0]) => void;
let noticeToast: NoticeToast | null = null;

/** The notice display's toast for loud notices, with its ways out; without it the relay's own plain toast. */
export function setLoudNoticeToast(show: NoticeToast | null): void {
  noticeToast = show;
}

/** Shows every loud notice as a toast, with its first action when it has one. */
export function LoudNoticeRelay() {
  useEffect(
    () =>
      onLaut((n) => {
        if (noticeToast) return noticeToast(n);
        const text = n.warum ? `${n.was} – ${n.warum}` : n.was;
        const first = n.aktionen?.find((a) => a.label && a.run);
        showToast(text, first ? { label: first.label!, run: first.run! } : n.erneut ? { label: t('fault.retry'), run: n.erneut } : undefined);
      }),
    [],
  );
  return null;
}

interface TipState {
  text: string;
  x: number;
  y: number;
  below: boolean;
}

const HOVER_MS = 450;
const FOCUS_MS = 250;

function tipTarget(el: EventTarget | null): HTMLElement | null {
  const found = (el as Element | null)?.closest?.('[data-tip]');
  return found instanceof HTMLElement && found.dataset.tip ? found : null;
}

export function TooltipHost() {
  const [tip, setTip] = useState<TipState | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastKey = false;
    const hide = () => {
      clearTimeout(timer);
      setTip(null);
    };
    const showFor = (target: HTMLElement, delay: number) => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        if (!target.isConnected) return;
        const r = target.getBoundingClientRect();
        const x = Math.min(Math.max(r.left + r.width / 2, 150), window.innerWidth - 150);
        const below = r.top < 60;
        setTip({ text: target.dataset.tip ?? '', x, y: below ? r.bottom + 6 : r.top - 6, below });
      }, delay);
    };
    const over = (e: PointerEvent) => {
      if (e.pointerType === 'touch') return;
      const target = tipTarget(e.target);
      if (target) showFor(target, HOVER_MS);
      else hide();
    };
    const focusIn = (e: FocusEvent) => {
      const target = tipTarget(e.target);
      if (target && lastKey) showFor(target, FOCUS_MS);
    };
    // A pressed key acts on the control, as a pressed pointer does: its tip would cover what opens.
    const key = () => {
      lastKey = true;
      hide();
    };
    const down = () => {
      lastKey = false;
      hide();
    };
    document.addEventListener('pointerover', over);
    document.addEventListener('focusin', focusIn);
    document.addEventListener('focusout', hide);
    document.addEventListener('keydown', key, true);
    document.addEventListener('pointerdown', down, true);
    document.addEventListener('scroll', hide, true);
    window.addEventListener('blur', hide);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('pointerover', over);
      document.removeEventListener('focusin', focusIn);
      document.removeEventListener('focusout', hide);
      document.removeEventListener('keydown', key, true);
      document.removeEventListener('pointerdown', down, true);
      document.removeEventListener('scroll', hide, true);
      window.removeEventListener('blur', hide);
    };
  }, []);
  if (!tip) return null;
  return (
    <div role="tooltip" className={`app-tooltip${tip.below ? ' is-below' : ''}`} style={{ left: tip.x, top: tip.y }}>
      {tip.text}
    </div>
  );
}

// ---------------------------------------------------------------- dialogs

let dialog: DialogRequest | null = null;
const dialogListeners = new Set<() => void>();

/** Shows the dialog; the palette and the phone drawer close, as the dialog takes their place. */
export function openDialog(request: DialogRequest): void {
  setPalette(false);
  setDrawer(false);
  setDialog(request);
}

function setDialog(request: DialogRequest | null): void {
  dialog = request;
  for (const l of [...dialogListeners]) l();
}

export const openDialogRequest = (): DialogRequest | null => dialog;

export function closeDialog(): void {
  setDialog(null);
}

const dialogs = new Map<string, Loadable<DialogProps>>();

function dialogOf(type: string) {
  const load = dialogModule(type);
  if (!load) return null;
  let c = dialogs.get(type);
  if (!c) {
    c = loadable(load);
    dialogs.set(type, c);
  }
  return c;
}

const subscribeDialog = (l: () => void) => {
  dialogListeners.add(l);
  return () => void dialogListeners.delete(l);
};

/** The dialog open now, or null; re-renders the caller when it changes. */
export function useOpenDialog(): DialogRequest | null {
  return useSyncExternalStore(subscribeDialog, openDialogRequest, openDialogRequest);
}

export function DialogHost() {
  const request = useOpenDialog();
  const last = useRef<string | null>(null);
  if (!request) return null;
  const Dialog = dialogOf(request.type);
  if (!Dialog) {
    if (last.current !== request.type) console.info('Dialog noch nicht vorhanden:', request.type);
    last.current = request.type;
    return null;
  }
  return (
    <Suspense fallback={null}>
      <Dialog request={request} onClose={closeDialog} />
    </Suspense>
  );
}
