// Formatting of numbers, sizes, dates and times in the interface language, and
// the folding that makes searches match alike whether a name is written with
// an umlaut, with it spelled out, or without it.
//
// The language comes from the message lookup; the interface start connects it
// with `setFormatLocale` (German until then). Formatters are the platform's
// Intl formatters, cached by kind, locale and options.

export const DAY_MS = 86_400_000;

type DateLike = Date | number | string;

let localeSource: () => { lang: "de" | "en"; tag: string } = () => ({ lang: "de", tag: "de-DE" });

/** Connects formatting to the interface language (its code and locale tag). */
export function setFormatLocale(source: () => { lang: "de" | "en"; tag: string }): void {
  localeSource = source;
}

function tag(): string {
  return localeSource().tag;
}

const cache = new Map<string, unknown>();
function cached<T>(kind: string, options: object | undefined, make: (locale: string) => T): T {
  const locale = tag();
  const key = `${kind}|${locale}|${JSON.stringify(options ?? {})}`;
  let f = cache.get(key) as T | undefined;
  if (!f) cache.set(key, (f = make(locale)));
  return f;
}

/** The cached date formatter for these options. */
export function dateFormat(options: Intl.DateTimeFormatOptions = {}): Intl.DateTimeFormat {
  return cached("date", options, (l) => new Intl.DateTimeFormat(l, options));
}
function numberFormat(options: Intl.NumberFormatOptions = {}): Intl.NumberFormat {
  return cached("number", options, (l) => new Intl.NumberFormat(l, options));
}

const toDate = (d: DateLike) => (d instanceof Date ? d : new Date(d));

// ------------------------------------------------------------------ numbers

export function formatNumber(n: number, options?: Intl.NumberFormatOptions): string {
  return numberFormat(options).format(n);
}

export function formatMoney(n: number, currency = "EUR", options: Intl.NumberFormatOptions = {}): string {
  return numberFormat({ style: "currency", currency, ...options }).format(n);
}

export function formatPercent(x: number, digits = 0): string {
  return numberFormat({ style: "percent", maximumFractionDigits: digits }).format(x);
}

/** Binary units: B, KB (rounded), MB (one decimal), GB (two decimals). */
export function formatBytes(n: number | undefined | null): string {
  if (n === undefined || n === null || !Number.isFinite(n)) return "";
  // Below a gigabyte every figure is under 1024: no group separator ("1023 B", not "1.023 B").
  if (n < 1024) return `${formatNumber(n, { useGrouping: false })} B`;
  if (n < 1024 ** 2) return `${formatNumber(Math.round(n / 1024), { useGrouping: false })} KB`;
  if (n < 1024 ** 3) return `${formatNumber(n / 1024 ** 2, { minimumFractionDigits: 1, maximumFractionDigits: 1, useGrouping: false })} MB`;
  return `${formatNumber(n / 1024 ** 3, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} GB`;
}

export function formatRelative(n: number, unit: Intl.RelativeTimeFormatUnit, numeric: "auto" | "always" = "auto"): string {
  return cached("relative", { numeric }, (l) => new Intl.RelativeTimeFormat(l, { numeric })).format(n, unit);
}

export function formatList(items: readonly string[], type: "conjunction" | "disjunction" | "unit" = "conjunction"): string {
  return cached("list", { type }, (l) => new Intl.ListFormat(l, { type })).format(items);
}

export function capitalize(text: string): string {
  return text ? text.charAt(0).toLocaleUpperCase(tag()) + text.slice(1) : text;
}

/** The first letters of the first two words, upper case. */
export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w.charAt(0))
    .join("")
    .toLocaleUpperCase(tag());
}

// ------------------------------------------------------------------ dates

export function startOfDay(d: DateLike): Date {
  const x = new Date(toDate(d).getTime());
  x.setHours(0, 0, 0, 0);
  return x;
}

/** n calendar days later, local, keeping the time of day. */
export function addDays(d: DateLike, n: number): Date {
  const x = new Date(toDate(d).getTime());
  x.setDate(x.getDate() + n);
  return x;
}

/** Monday 00:00 of the week. */
export function startOfWeek(d: DateLike): Date {
  const x = startOfDay(d);
  x.setDate(x.getDate() - ((x.getDay() + 6) % 7));
  return x;
}

export function startOfMonth(d: DateLike): Date {
  const x = startOfDay(d);
  x.setDate(1);
  return x;
}

export function sameDay(a: DateLike, b: DateLike): boolean {
  const x = toDate(a);
  const y = toDate(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Local "YYYY-MM-DD". */
export function isoDay(d: DateLike): string {
  const x = toDate(d);
  return `${String(x.getFullYear()).padStart(4, "0")}-${pad2(x.getMonth() + 1)}-${pad2(x.getDate())}`;
}

/** The local date of "YYYY-MM-DD"; a missing month or day is 1. */
export function parseIsoDay(text: string): Date {
  const [y, m, d] = text.split("-").map((p) => Number.parseInt(p, 10));
  return new Date(y, Number.isFinite(m) ? m - 1 : 0, Number.isFinite(d) ? d : 1);
}

/** ISO 8601 week number: weeks start on Monday; week 1 holds the year's first Thursday. */
export function isoWeek(d: DateLike): number {
  const x = startOfDay(d);
  x.setDate(x.getDate() + 3 - ((x.getDay() + 6) % 7)); // Thursday of this week
  const jan4 = new Date(x.getFullYear(), 0, 4);
  return 1 + Math.round(((x.getTime() - jan4.getTime()) / DAY_MS - 3 + ((jan4.getDay() + 6) % 7)) / 7);
}

function uses12h(): boolean {
  return Boolean(dateFormat({ hour: "numeric" }).resolvedOptions().hour12);
}

/** Hour and minute; 12-hour form where the locale uses it, else a two-digit hour. */
export function formatTime(d: DateLike): string {
  return uses12h()
    ? dateFormat({ hour: "numeric", minute: "2-digit" }).format(toDate(d))
    : dateFormat({ hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(toDate(d));
}

/** "HH:MM", 24-hour. */
export function clockTime(d: DateLike): string {
  const x = toDate(d);
  return `${pad2(x.getHours())}:${pad2(x.getMinutes())}`;
}

export function formatDate(d: DateLike, options: { weekday?: boolean; year?: boolean } = {}): string {
  const x = toDate(d);
  const showYear = options.year || x.getFullYear() !== new Date().getFullYear();
  return dateFormat({
    day: "numeric",
    month: "short",
    ...(showYear ? { year: "numeric" } : {}),
    ...(options.weekday ? { weekday: "short" } : {}),
  }).format(x);
}

export function formatLongDate(d: DateLike, options: { weekday?: boolean; year?: boolean } = {}): string {
  return dateFormat({
    day: "numeric",
    month: "long",
    ...(options.year !== false ? { year: "numeric" } : {}),
    ...(options.weekday ? { weekday: "long" } : {}),
  }).format(toDate(d));
}

export function formatNumericDate(d: DateLike): string {
  return dateFormat({ day: "2-digit", month: "2-digit", year: "numeric" }).format(toDate(d));
}

export function formatDateTime(d: DateLike): string {
  return dateFormat({ dateStyle: "short", timeStyle: "short" }).format(toDate(d));
}

export function formatDayMonth(d: DateLike, options: { weekday?: boolean } = {}): string {
  return dateFormat({ day: "numeric", month: "numeric", ...(options.weekday ? { weekday: "short" } : {}) }).format(toDate(d));
}

export function formatDateRange(a: DateLike, b: DateLike): string {
  return dateFormat({ day: "numeric", month: "long", year: "numeric" }).formatRange(toDate(a), toDate(b));
}

export function hourLabel(h: number): string {
  if (uses12h()) return dateFormat({ hour: "numeric" }).format(new Date(2000, 0, 1, h));
  return `${pad2(h)}:00`;
}

export function formatMonth(d: DateLike): string {
  return dateFormat({ month: "long", year: "numeric" }).format(toDate(d));
}

export function weekdayShort(d: DateLike): string {
  return dateFormat({ weekday: "short" }).format(toDate(d)).replace(/\.$/, "");
}

export function weekdayLong(d: DateLike): string {
  return dateFormat({ weekday: "long" }).format(toDate(d));
}

/** Seven names, Monday first: "long", "min" (first two letters of the short name), or short names. */
export function weekdayNames(style: "long" | "min" | "short" = "min"): string[] {
  const monday = new Date(2024, 0, 1); // a Monday
  return Array.from({ length: 7 }, (_, i) => {
    const d = addDays(monday, i);
    if (style === "long") return weekdayLong(d);
    const short = weekdayShort(d);
    return style === "min" ? short.slice(0, 2) : short;
  });
}

/** Today: the time; yesterday: "Yesterday"; up to 6 days ago: weekday and day.month; else day.month (with year when it differs). */
export function formatWhen(d: DateLike, now: DateLike = new Date()): string {
  const x = toDate(d);
  const n = toDate(now);
  const days = Math.round((startOfDay(n).getTime() - startOfDay(x).getTime()) / DAY_MS);
  if (days === 0) return formatTime(x);
  if (days === 1) return capitalize(formatRelative(-1, "day", "auto"));
  if (days > 1 && days <= 6) return `${weekdayShort(x)} ${formatDayMonth(x)}`;
  if (x.getFullYear() !== n.getFullYear()) return dateFormat({ day: "numeric", month: "numeric", year: "2-digit" }).format(x);
  return formatDayMonth(x);
}

/** "HH:MM:SS" of a non-negative duration, whole seconds (floor). */
export function formatClock(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
}

/** Minutes rounded: below 60 "N min", else "H:MM h". */
export function formatDuration(ms: number): string {
  const min = Math.round(ms / 60_000);
  if (min < 60) return `${min} min`;
  return `${Math.floor(min / 60)}:${pad2(min % 60)} h`;
}

// ------------------------------------------------------------------ editing helpers

const HALF_HOUR = 30 * 60_000;

/** New event times after a move or resize; keeps the old duration when moving the start. */
export function moveEventTimes(
  old: { start: DateLike; end: DateLike },
  next: { start: DateLike; end: DateLike },
  mode: "start" | "range",
): { start: Date; end: Date; corrected: boolean } {
  const dur0 = toDate(old.end).getTime() - toDate(old.start).getTime();
  const dur = dur0 > 0 ? dur0 : HALF_HOUR;
  const s = toDate(next.start);
  if (mode === "start") return { start: s, end: new Date(s.getTime() + dur), corrected: false };
  const e = toDate(next.end);
  if (e.getTime() > s.getTime()) return { start: s, end: e, corrected: false };
  return { start: s, end: new Date(s.getTime() + dur), corrected: true };
}

function minutesOf(hhmm: string): number {
  const [h, m] = hhmm.split(":").map((p) => Number.parseInt(p, 10));
  return (h || 0) * 60 + (m || 0);
}

/** The new end ("HH:MM") after moving the start, keeping the duration (30 min when not positive), at most 23:59. */
export function shiftEndTime(from: string, to: string, newFrom: string): string {
  const d0 = minutesOf(to) - minutesOf(from);
  const end = Math.min(23 * 60 + 59, minutesOf(newFrom) + (d0 > 0 ? d0 : 30));
  return `${pad2(Math.floor(end / 60))}:${pad2(end % 60)}`;
}

/** Demo data: the ISO time of a day relative to today at a clock time. */
export function dayAt(daysFromToday: number, hhmm: string, now: DateLike = new Date()): string {
  const d = startOfDay(addDays(now, daysFromToday));
  const m = minutesOf(hhmm);
  d.setHours(Math.floor(m / 60), m % 60, 0, 0);
  return d.toISOString();
}

/** Demo data: the previous day before 09:30, else now. */
export function businessToday(now: DateLike = new Date()): Date {
  const n = toDate(now);
  return n.getHours() * 60 + n.getMinutes() < 9 * 60 + 30 ? addDays(n, -1) : new Date(n.getTime());
}

/** Calendar days to the n-th working day before or after now (weekends skipped; a weekend start counts from Friday). */
export function workdayOffset(n: number, now: DateLike = new Date()): number {
  let d = startOfDay(now);
  let offset = 0;
  while (d.getDay() === 0 || d.getDay() === 6) {
    d = addDays(d, -1);
    offset -= 1;
  }
  const stepDir = n < 0 ? -1 : 1;
  for (let left = Math.abs(n); left > 0; ) {
    d = addDays(d, stepDir);
    offset += stepDir;
    if (d.getDay() !== 0 && d.getDay() !== 6) left -= 1;
  }
  return offset;
}

// ------------------------------------------------------------------ search folding

const NON_ASCII = /[^\u0000-\u007f]/;
const ACCENTED = /[\u00c0-\u024f\u1e00-\u1eff\u0300-\u036f]/;

/** Folds a text for search: lower case, umlauts and accents removed, "ae"/"oe"/"ue" → a/o/u, separators dropped. */
export function foldText(text: string): string {
  let s = text.toLowerCase();
  if (NON_ASCII.test(s)) {
    s = s.replace(/ä/g, "a").replace(/ö/g, "o").replace(/ü/g, "u").replace(/ß/g, "ss");
    if (ACCENTED.test(s)) s = s.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
  }
  return s.replace(/ae/g, "a").replace(/oe/g, "o").replace(/ue/g, "u").replace(/[-_./\\]+/g, "");
}

/** The trimmed query split at white space, each word folded, empty ones dropped. */
export function searchWords(query: string): string[] {
  return query
    .trim()
    .split(/\s+/)
    .map(foldText)
    .filter(Boolean);
}

const SEPARATORS = ["\u0001", "\u0002", "\u0003", "\u001f", "\n"];

/** True when every word occurs in the folded, joined texts (no words: true). */
export function matchesWords(words: readonly string[], ...texts: (string | null | undefined)[]): boolean {
  if (!words.length) return true;
  const sep = SEPARATORS.find((c) => words.every((w) => !w.includes(c))) ?? "\u0001";
  const hay = foldText(texts.filter((t): t is string => Boolean(t)).join(sep));
  return words.every((w) => hay.includes(w));
}

/** A predicate over any number of texts for this query. */
export function searchMatcher(query: string): (...texts: (string | null | undefined)[]) => boolean {
  const words = searchWords(query);
  return (...texts) => matchesWords(words, ...texts);
}
