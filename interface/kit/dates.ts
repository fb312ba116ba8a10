// Day and time texts in the interface language, for the pickers and date
// fields. Days are local calendar days "YYYY-MM-DD", times "HH:MM".
import { currentLang, localeTag, t } from '../shell/lang';
import { addDaysToDay, dayParts, isoDay, weekdayOf } from '../state/domain/shared/days';

export { addDaysToDay, isoDay, weekdayOf, dayParts };

export const todayKey = (now: Date = new Date()) => isoDay(now);

/** Local noon of a day: safe against daylight-saving edges when formatting. */
export function noonOf(day: string): Date {
  const { y, m, d } = dayParts(day);
  return new Date(y, m - 1, d, 12);
}

const fmt = (options: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat(localeTag(), options);

/** The short numeric date with weekday; the year only when it is not the current year. */
export function shortDateWithWeekday(day: string, now: Date = new Date()): string {
  const date = noonOf(day);
  const year = date.getFullYear() !== now.getFullYear();
  return fmt({ weekday: 'short', day: 'numeric', month: 'numeric', ...(year ? { year: 'numeric' } : {}) }).format(date);
}

/** The short date; the year only when it is not the current year. */
export function shortDate(day: string, now: Date = new Date()): string {
  const date = noonOf(day);
  const year = date.getFullYear() !== now.getFullYear();
  return fmt({ day: 'numeric', month: 'short', ...(year ? { year: 'numeric' } : {}) }).format(date);
}

export const longDateNoYear = (day: string) => fmt({ weekday: 'long', day: 'numeric', month: 'long' }).format(noonOf(day));
export const monthTitle = (day: string) => fmt({ month: 'long', year: 'numeric' }).format(noonOf(day));

/** Monday-first two-letter weekday heads, a trailing period removed. */
export function weekdayHeads(): string[] {
  const f = fmt({ weekday: 'short' });
  // 2024-01-01 was a Monday.
  return Array.from({ length: 7 }, (_, i) => f.format(new Date(2024, 0, 1 + i, 12)).replace(/\.$/, '').slice(0, 2));
}

export function isoWeekOf(day: string): number {
  const date = noonOf(day);
  const thursday = new Date(date);
  thursday.setDate(date.getDate() + 3 - ((date.getDay() + 6) % 7));
  const firstThursday = new Date(thursday.getFullYear(), 0, 4, 12);
  return 1 + Math.round((thursday.getTime() - firstThursday.getTime()) / 86_400_000 / 7 - (3 - ((firstThursday.getDay() + 6) % 7)) / 7);
}

/** A time "HH:MM" in the locale's clock (13:30 or 1:30 PM). */
export function timeText(time: string): string {
  const [h, m] = time.split(':').map(Number);
  return fmt({ hour: 'numeric', minute: '2-digit' }).format(new Date(2024, 0, 1, h, m));
}

/** The short numeric date with weekday and the time of a moment, joined by " · ". */
export function momentText(iso: string): string {
  const d = new Date(iso);
  const hh = String(d.getHours()).padStart(2, '0');
  const mm = String(d.getMinutes()).padStart(2, '0');
  return `${shortDateWithWeekday(isoDay(d))} · ${timeText(`${hh}:${mm}`)}`;
}

/** The input placeholder of a day: TT.MM.JJJJ in German, MM/DD/YYYY in English. */
export function dayPlaceholder(): string {
  const parts = fmt({ day: '2-digit', month: '2-digit', year: 'numeric' }).formatToParts(new Date(2026, 10, 12, 12));
  return parts
    .map((p) => (p.type === 'day' ? t('tasks.dayLetters') : p.type === 'month' ? t('tasks.monthLetters') : p.type === 'year' ? t('tasks.yearLetters') : p.value))
    .join('');
}

/** The interface locale writes the month before the day. */
export function monthFirst(tag: string = localeTag()): boolean {
  const parts = new Intl.DateTimeFormat(tag, { day: 'numeric', month: 'numeric' }).formatToParts(new Date(2026, 10, 12, 12));
  return parts.findIndex((p) => p.type === 'month') < parts.findIndex((p) => p.type === 'day');
}

export const isEnglish = () => currentLang() === 'en';
