// The title bar's one button for everything that runs in the background and
// may need the user: this window's transfers, the progress activities and the
// notices. A ring shows the combined progress, a dot marks errors; a click
// opens the panel with each entry's state and actions.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { AlertTriangle, ArrowUpFromLine, Check, CloudDownload, Copy, Download, FolderInput, Paperclip, RefreshCw } from 'lucide-react';
import { cancelActivity, clearFinishedActivities, dismissActivity, isStalled, retryActivity, useActivities, visibleActivities, fractionDone, type ProgressActivity } from '../shell/notices/activities';
import { useHinweise } from '../shell/notices/notices';
import { grundText } from '../shell/notices/hinweisMelden';
import { t } from '../shell/lang';
import { showToast } from '../layout/frame';
import { platformErrorText } from './errors';
import { openDownloaded } from './downloads';
import { activityName, activityStatus, overall, statusText } from './transferTexts';
import { clearFinishedTransfers, dismissTransfer, getTransfers, onTransferAdded, showsInTransferBar, transferFraction, useTransfers, type TransferEntry } from './transfers';
import './transfers.css';

const KIND_ICONS = { download: Download, cloud: CloudDownload, attachment: Paperclip, upload: ArrowUpFromLine, copy: Copy, move: FolderInput } as const;

/** A progress bar (0-100), named for what it measures; without a value an indeterminate one. */
export function TransferBar({ value, label }: { value?: number; label: string }) {
  const known = value !== undefined;
  return (
    <div className={`tr-bar${known ? '' : ' is-indeterminate'}`} role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} {...(known ? { 'aria-valuenow': Math.round(value * 100) } : {})}>
      <span style={known ? { width: `${Math.round(value * 100)}%` } : undefined} />
    </div>
  );
}

function Ring({ share }: { share?: number }) {
  const r = 11;
  const c = 2 * Math.PI * r;
  const fill = share ?? 0.3;
  return (
    <svg className={`tr-ring${share === undefined ? ' is-spinning' : ''}`} width={28} height={28} viewBox="0 0 28 28" aria-hidden="true">
      <circle cx={14} cy={14} r={r} className="tr-ring-track" />
      <circle cx={14} cy={14} r={r} className="tr-ring-fill" strokeDasharray={`${c * fill} ${c}`} transform="rotate(-90 14 14)" />
    </svg>
  );
}

function TransferRow({ e }: { e: TransferEntry }) {
  const Icon = e.state === 'error' ? AlertTriangle : e.state === 'done' ? Check : KIND_ICONS[e.kind];
  const open = (reveal: boolean) => openDownloaded(e.path!, reveal).catch((err) => showToast(platformErrorText(err, 'downloads')));
  return (
    <li className={`tr-row is-${e.state}`}>
      <Icon size={16} aria-hidden="true" />
      <div className="tr-main">
        <span className="tr-name dv-ellipsis" title={e.name}>
          {e.name}
        </span>
        {e.state === 'running' && <TransferBar value={transferFraction(e)} label={e.name} />}
        <span className="tr-status">{statusText(e)}</span>
      </div>
      <div className="tr-actions">
        {e.state === 'done' && e.path && (
          <>
            <button type="button" className="app-btn is-ghost" onClick={() => void open(false)}>
              {t('transfers.open')}
            </button>
            <button type="button" className="app-btn is-ghost" onClick={() => void open(true)}>
              {t('transfers.showInFolder')}
            </button>
          </>
        )}
        {e.state !== 'running' && (
          <button type="button" className="app-btn is-ghost" onClick={() => dismissTransfer(e.id)}>
            {t('transfers.remove')}
          </button>
        )}
      </div>
    </li>
  );
}

function ActivityRow({ a, now }: { a: ProgressActivity; now: number }) {
  const stalled = isStalled(a, now);
  const Icon = a.state === 'error' || stalled ? AlertTriangle : a.state === 'done' ? Check : RefreshCw;
  return (
    <li className={`tr-row is-${a.state}`}>
      <Icon size={16} aria-hidden="true" />
      <div className="tr-main">
        <span className="tr-name dv-ellipsis">{activityName(a)}</span>
        {a.state === 'running' && !a.waiting && <TransferBar value={fractionDone(a) ?? undefined} label={activityName(a)} />}
        <span className="tr-status">{activityStatus(a, now, grundText)}</span>
      </div>
      <div className="tr-actions">
        {a.canRetry && (a.state === 'error' || stalled) && (
          <button type="button" className="app-btn is-ghost" onClick={() => retryActivity(a.id)}>
            {t('activity.retry')}
          </button>
        )}
        {a.canCancel && a.state === 'running' && (
          <button type="button" className="app-btn is-ghost" onClick={() => cancelActivity(a.id)}>
            {t('common.cancel')}
          </button>
        )}
        {a.state !== 'running' && (
          <button type="button" className="app-btn is-ghost" onClick={() => dismissActivity(a.id)}>
            {t('transfers.remove')}
          </button>
        )}
      </div>
    </li>
  );
}

export function TransfersButton() {
  // Quiet entries (small item-by-item copies) stay out of the button and its panel.
  const all = useTransfers();
  const transfers = all.filter((e) => !e.quiet);
  const activities = useActivities();
  const notices = useHinweise();
  const [open, setOpen] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const wrap = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; right: number } | null>(null);
  const visible = visibleActivities(activities, now);
  const anyRunningActivity = activities.some((a) => a.state === 'running');

  useEffect(
    () =>
      onTransferAdded((e) => {
        if (showsInTransferBar(e)) requestAnimationFrame(() => setOpen(true));
      }),
    [],
  );
  const shown = transfers.length > 0 || visible.length > 0 || notices.length > 0 || (open && activities.length > 0);
  const wasShown = useRef(false);
  useEffect(() => {
    if (shown && !wasShown.current && getTransfers().some((e) => showsInTransferBar(e) && Date.now() - e.startedAt < 2000)) setOpen(true);
    wasShown.current = shown;
  }, [shown]);
  useEffect(() => {
    if (!open || !anyRunningActivity) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [open, anyRunningActivity]);
  useEffect(() => {
    if (!open) return;
    const away = (e: PointerEvent) => {
      const target = e.target as Node;
      if (wrap.current?.contains(target) || panel.current?.contains(target)) return;
      setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', away);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('pointerdown', away);
      document.removeEventListener('keydown', key);
    };
  }, [open]);
  // The panel lives above the page (the title bar clips what reaches below it), under the button.
  useLayoutEffect(() => {
    if (!open || !wrap.current) return;
    const at = () => {
      const r = wrap.current!.getBoundingClientRect();
      setPlace({ top: r.bottom + 6, right: Math.max(8, window.innerWidth - r.right) });
    };
    at();
    window.addEventListener('resize', at);
    return () => window.removeEventListener('resize', at);
  }, [open, shown]);
  if (!shown) return null;

  const runningVisible = visible.filter((a) => a.state === 'running');
  const running = transfers.some((e) => e.state === 'running') || runningVisible.length > 0;
  const latestFailed = visible.some((a) => a.state === 'error');
  const error = transfers.some((e) => e.state === 'error') || latestFailed || runningVisible.some((a) => isStalled(a, now)) || notices.some((n) => n.schwere !== 'warnung');
  const shares: number[] = [];
  const o = overall(transfers);
  if (o !== undefined) shares.push(o);
  for (const a of runningVisible) {
    const f = fractionDone(a);
    if (f !== null) shares.push(f);
  }
  const share = shares.length ? shares.reduce((x, y) => x + y, 0) / shares.length : undefined;
  const onlyActivities = !transfers.length && !notices.length;
  const Icon = runningVisible.length || onlyActivities ? RefreshCw : !transfers.length && notices.length ? AlertTriangle : Download;
  const firstTransfer = transfers.find((e) => e.state === 'running');
  const tip = runningVisible[0]
    ? `${activityName(runningVisible[0])} · ${activityStatus(runningVisible[0], now)}`
    : firstTransfer
      ? statusText(firstTransfer)
      : notices[0]?.was ?? t('activity.title');
  const finished = transfers.some((e) => e.state !== 'running') || activities.some((a) => a.state !== 'running');
  const others = activities.filter((a) => !runningVisible.includes(a));

  return (
    <div className="tr-wrap" ref={wrap}>
      <button
        type="button"
        className={`app-icon-btn tr-button${running ? ' is-running' : ''}`}
        aria-label={t('activity.title')}
        aria-haspopup="dialog"
        aria-expanded={open}
        data-tip={tip}
        onClick={() => setOpen((v) => !v)}
      >
        {running && <Ring share={share} />}
        <Icon size={16} aria-hidden="true" />
        {error && <span className="tr-dot" aria-hidden="true" />}
      </button>
      {open &&
        createPortal(
        <div className="ui-surface is-popover tr-panel" role="dialog" aria-label={t('activity.title')} ref={panel} style={place ? { top: place.top, right: place.right } : undefined}>
          <div className="tr-head">
            <h2>{t('activity.title')}</h2>
            {finished && (
              <button
                type="button"
                className="app-btn is-ghost"
                onClick={() => {
                  clearFinishedTransfers();
                  clearFinishedActivities();
                }}
              >
                {t('transfers.clear')}
              </button>
            )}
          </div>
          {notices.length > 0 && (
            <section aria-label={t('hw.title')}>
              <h3 className="tr-label">{t('hw.title')}</h3>
              <ul className="tr-list">
                {notices.map((n) => (
                  <li key={n.id} className={`tr-row is-${n.schwere === 'warnung' ? 'done' : 'error'}`}>
                    <AlertTriangle size={16} aria-hidden="true" />
                    <div className="tr-main">
                      <span className="tr-name">{n.was}</span>
                      {n.warum && <span className="tr-status">{n.warum}</span>}
                    </div>
                  </li>
                ))}
              </ul>
            </section>
          )}
          {runningVisible.length + others.length + transfers.length === 0 && !notices.length ? (
            <p className="tr-empty">{t('transfers.empty')}</p>
          ) : (
            <ul className="tr-list">
              {[...runningVisible, ...others].map((a) => (
                <ActivityRow key={a.id} a={a} now={now} />
              ))}
              {transfers.map((e) => (
                <TransferRow key={e.id} e={e} />
              ))}
            </ul>
          )}
        </div>,
          document.body,
        )}
    </div>
  );
}
