// The rules every typed day and time follows, in German and English forms.
import { t } from '../shell/lang';
import { addDaysToDay, isoDay } from '../state/domain/shared/days';
import { monthFirst } from './dates';

const pad = (n: number) => String(n).padStart(2, '0');

/** A typed time as "HH:MM", or null. */
export function parseTime(input: string): string | null {
  let text = input.trim().toLowerCase().replace(/\s*uhr$/, '');
  if (!text) return null;
  const twelve = /^(.*?)\s*([ap])\.?\s*m?\.?$/.exec(text);
  if (twelve && /\d$/.test(twelve[1])) {
    const inner = parseTime(twelve[1]);
    if (!inner) return null;
    const h = Number(inner.slice(0, 2));
    if (h > 12) return null;
    return `${pad((h % 12) + (twelve[2] === 'p' ? 12 : 0))}:${inner.slice(3)}`;
  }
  text = text.replace(/\s+/g, '');
  let hours: number;
  let minutes = 0;
  let m = /^(\d{1,2})(?:[:.,](\d{2}))?$/.exec(text);
  if (m) {
    hours = Number(m[1]);
    if (m[2] !== undefined) minutes = Number(m[2]);
    else if (m[1].length === 2 && hours > 24) return null;
  } else if ((m = /^(\d{1,2})(\d{2})$/.exec(text))) {
    hours = Number(m[1]);
    minutes = Number(m[2]);
  } else return null;
  if (hours === 24 && minutes === 0) return '00:00';
  if (hours > 23 || minutes > 59) return null;
  return `${pad(hours)}:${pad(minutes)}`;
}

function build(y: number, m: number, d: number): string | null {
  const date = new Date(y, m - 1, d, 12);
  if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
  return `${y}-${pad(m)}-${pad(d)}`;
}

function year(text: string | undefined, now: Date): number {
  if (!text) return now.getFullYear();
  return text.length === 2 ? 2000 + Number(text) : Number(text);
}

/** A typed day as "YYYY-MM-DD", or null; both languages' words work whatever the interface language. */
export function parseDay(input: string, today: Date = new Date()): string | null {
  const text = input.trim().toLowerCase();
  if (!text) return null;
  const todayKey = isoDay(today);
  if (text === 'heute' || text === 'today' || text === t('projects.today').toLowerCase()) return todayKey;
  if (text === 'morgen' || text === 'tomorrow' || text === t('common.tomorrow').toLowerCase()) return addDaysToDay(todayKey, 1);
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text);
  if (m) return build(Number(m[1]), Number(m[2]), Number(m[3]));
  m = /^(\d{1,2})\/(\d{1,2})(?:\/(\d{2,4}))?$/.exec(text);
  if (m) {
    const [a, b] = [Number(m[1]), Number(m[2])];
    const [month, day] = monthFirst() ? [a, b] : [b, a];
    return build(year(m[3], today), month, day);
  }
  m = /^(\d{1,2})\.(\d{1,2})\.?(\d{2,4})?$/.exec(text);
  if (m) return build(year(m[3], today), Number(m[2]), Number(m[1]));
  return null;
}
