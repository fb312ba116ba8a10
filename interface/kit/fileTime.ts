// The date text of file lists: "Heute, 14:05", "Gestern, 09:12", else the
// numeric date and the time, and the column width that text needs.
import { localeTag, t } from '../shell/lang';
import { isoDay } from './dates';

const clock = (d: Date) => new Intl.DateTimeFormat(localeTag(), { hour: 'numeric', minute: '2-digit' }).format(d);
const twelveHour = () => new Intl.DateTimeFormat(localeTag(), { hour: 'numeric' }).resolvedOptions().hour12 === true;

/** The date text of file lists: "Heute, 14:05", else the numeric date and the time. */
export function fileTime(iso: string | null | undefined, now: Date = new Date()): string {
  if (!iso) return '';
  const d = new Date(iso);
  const day = isoDay(d);
  const today = isoDay(now);
  const y = new Date(now);
  y.setDate(now.getDate() - 1);
  if (day === today) return t('files.today', { time: clock(d) });
  if (day === isoDay(y)) return t('files.yesterday', { time: clock(d) });
  const date = new Intl.DateTimeFormat(localeTag(), { day: '2-digit', month: '2-digit', year: twelveHour() ? '2-digit' : 'numeric' }).format(d);
  return `${date} ${clock(d)}`;
}

export const fileTimeWidth = () => (twelveHour() ? '164px' : '148px');
