// What every demo data builder shares: the demo clock, the two seeded
// generators, the whole-text lookup that turns the hand-written German data
// into another flavour or language, and the language seam to the message lookup.
import type { Lang } from "../shell/i18n";

export type SampleTextMap = Record<string, unknown>;

// ------------------------------------------------------------------ language seam

export interface ContentLang {
  currentLang(): Lang;
  withLang<T>(lang: Lang, fn: () => T): T;
  sampleMap(flavour: string, lang: Lang): SampleTextMap | "not loaded yet" | "none";
}

let langLink: ContentLang = {
  currentLang: () => "de",
  withLang: (_lang, fn) => fn(),
  sampleMap: () => "none",
};

/** Connects the builders to the page's message lookup (the boot wiring does this; tests pass their own). */
export function setContentLang(link: ContentLang): void {
  langLink = link;
}

export function contentLang(): ContentLang {
  return langLink;
}

// ------------------------------------------------------------------ text lookup

let activeMap: SampleTextMap | null = null;

/** The active map's text for this text (with its prefix), else the text unchanged; "-" means: leave the item out. */
export function sampleText(text: string, prefix?: string): string {
  if (!activeMap) return text;
  const key = prefix ? `${prefix}|${text}` : text;
  const value = activeMap[key];
  return typeof value === "string" ? value : text;
}

/** True when the lookup drops an item of this name. */
export function dropped(text: string, prefix?: string): boolean {
  return sampleText(text, prefix) === "-";
}

/** Runs a builder with a map active (or none) and restores the previous one afterwards, also on failure. */
export function withSampleMap<T>(map: SampleTextMap | null, build: () => T): T {
  const saved = activeMap;
  activeMap = map;
  try {
    return build();
  } finally {
    activeMap = saved;
  }
}

// ------------------------------------------------------------------ clock

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Demo "now" (before 09:30 the same time on the previous day) and working days back, from the core. */
export { businessToday as demoNow, workdayOffset } from "../state/core/format";

function startOfDay(d: Date): Date {
  const s = new Date(d.getTime());
  s.setHours(0, 0, 0, 0);
  return s;
}

/** The local time "HH:MM" (or minutes of the day) on the day that lies `days` calendar days from the base. */
export function atDay(days: number, clock: string | number, base: Date): Date {
  const d = startOfDay(base);
  d.setDate(d.getDate() + days);
  const minutes = typeof clock === "number" ? clock : Number(clock.slice(0, 2)) * 60 + Number(clock.slice(3, 5));
  d.setHours(Math.floor(minutes / 60), minutes % 60, 0, 0);
  return d;
}

export const iso = (d: Date) => d.toISOString();

/** A calendar day's local midnight and weekday, and whether its clock runs straight (no change to or from summer time). */
export interface DayClock {
  y: number;
  mo: number;
  dd: number;
  midnight: number;
  weekday: number;
  straight: boolean;
}

/** The day clock of the local calendar day of `d`. */
export function dayClock(d: Date): DayClock {
  const [y, mo, dd] = [d.getFullYear(), d.getMonth(), d.getDate()];
  const start = new Date(y, mo, dd);
  const midnight = start.getTime();
  return { y, mo, dd, midnight, weekday: start.getDay(), straight: new Date(y, mo, dd, 23, 59).getTime() - midnight === 1439 * 60_000 };
}

const DAY_MS = 86_400_000;
// The date parts of the stamps made so far, by days since 1970: a large set makes hundreds of
// thousands of stamps over about three years of days.
const isoDays = new Map<number, string>();
const pad3 = (n: number) => String(n).padStart(3, "0");

/** The same text as `new Date(ms).toISOString()`, without a Date for every stamp. */
export function isoStamp(ms: number): string {
  if (!Number.isInteger(ms) || ms < 0 || ms >= 253_402_300_800_000) return new Date(ms).toISOString();
  const dayIndex = Math.floor(ms / DAY_MS);
  let date = isoDays.get(dayIndex);
  if (date === undefined) {
    date = new Date(dayIndex * DAY_MS).toISOString().slice(0, 11);
    if (isoDays.size < 20_000) isoDays.set(dayIndex, date);
  }
  const rest = ms - dayIndex * DAY_MS;
  const seconds = Math.floor(rest / 1000);
  const time = rest % 60_000 === 0 ? minuteText(rest / 60_000) : `${pad2(Math.floor(seconds / 3600))}:${pad2(Math.floor(seconds / 60) % 60)}:${pad2(seconds % 60)}.${pad3(rest % 1000)}Z`;
  // Joined, not added: an added string is a rope of its parts, several times the size of the
  // flat text, and a large set holds hundreds of thousands of these.
  return [date, time].join("");
}

const minuteTexts: string[] = [];
function minuteText(minute: number): string {
  return (minuteTexts[minute] ??= `${pad2(Math.floor(minute / 60))}:${pad2(minute % 60)}:00.000Z`);
}

/** The date part of noon on that calendar day. */
export function dueDay(days: number, base: Date): string {
  const d = atDay(days, "12:00", base);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export { clockText } from "../state/domain/shared/days";

// ------------------------------------------------------------------ generators

/** Park–Miller: x becomes x × 16807 mod 2^31 − 1; each draw is x / (2^31 − 1). */
export function parkMiller(seed: number): () => number {
  let x = seed;
  return () => {
    x = (x * 16807) % 2147483647;
    return x / 2147483647;
  };
}

/** Mulberry32 over one 32-bit state. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface Draws {
  draw(): number;
  int(n: number): number;
  pick<T>(list: readonly T[]): T;
  chance(p: number): boolean;
}

export function draws(next: () => number): Draws {
  return {
    draw: next,
    int: (n) => Math.floor(next() * n),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
  };
}
