// The status texts of the transfers button's rows and the combined progress.
import type { ProgressActivity } from '../shell/notices/activities';
import { fractionDone, isStalled, lastWarning } from '../shell/notices/activities';
import { formatBytes, formatNumber } from '../state/core/format';
import { t } from '../shell/lang';
import { transferFraction, type TransferEntry } from './transfers';

/** Over running transfers with a total: the share done, at most 1; none without such a transfer. */
export function overall(transfers: readonly TransferEntry[]): number | undefined {
  let done = 0;
  let total = 0;
  for (const e of transfers) {
    if (e.state !== 'running' || !e.total) continue;
    done += Math.min(e.loaded, e.total);
    total += e.total;
  }
  return total > 0 ? Math.min(1, done / total) : undefined;
}

export function statusText(e: TransferEntry): string {
  if (e.state === 'error') return t('transfers.failed', { reason: e.error || '?' });
  if (e.state === 'done') {
    const parts = [t('transfers.done')];
    if (e.total) parts.push(formatBytes(e.total));
    if (e.path) parts.push(t('transfers.savedToDownloads'));
    else if (e.kind === 'download') parts.push(t('transfers.savedByBrowser'));
    return parts.join(' · ');
  }
  const parts = [t(`transfers.kind.${e.kind}`)];
  if (e.total) parts.push(t('transfers.of', { loaded: formatBytes(e.loaded), total: formatBytes(e.total) }));
  else if (e.loaded > 0) parts.push(formatBytes(e.loaded));
  else parts.push(t('transfers.waiting'));
  const f = transferFraction(e);
  if (f !== undefined) parts.push(`${Math.floor(f * 100)} %`);
  return parts.join(' · ');
}

export function activityName(a: ProgressActivity): string {
  return a.scope ? `${t(`activity.kind.${a.kind}`)} · ${a.scope}` : t(`activity.kind.${a.kind}`);
}

export function activityStatus(a: ProgressActivity, now: number, reasonText: (error: unknown) => string = (e) => String(e)): string {
  const size = (n: number) => (a.bytes ? formatBytes(n) : formatNumber(n));
  if (a.state === 'error') return t('transfers.failed', { reason: reasonText(a.error) });
  if (a.state === 'cancelled') return t('activity.cancelled');
  if (a.state === 'done') return [t('transfers.done'), ...(a.total !== undefined ? [size(a.total)] : [])].join(' · ');
  if (isStalled(a, now)) {
    const minutes = Math.max(1, Math.round((now - a.progressAt) / 60000));
    const line = (a.logArea ? lastWarning(a.logArea) : null)?.split('\n')[0]?.slice(0, 200) ?? a.note;
    return [t('activity.stalled', { minutes }), ...(line ? [line] : [])].join(' · ');
  }
  const parts: string[] = [];
  if (a.waiting) parts.push(a.waiting);
  if (a.total) parts.push(t('activity.of', { done: size(a.done ?? 0), total: size(a.total) }));
  else if (a.bytes && a.done) parts.push(formatBytes(a.done));
  const f = fractionDone(a);
  if (f !== null && f !== undefined && !a.waiting) parts.push(`${Math.floor(f * 100)} %`);
  if (a.note) parts.push(a.note);
  return parts.join(' · ');
}
