// The company's working-time rules: required breaks by region, absences and
// each person's work schedule.

import type { AppState, CalendarEvent, WorkingHours } from "../../core/records";
import { domainLocale, msg } from "../shared/domainMessages";
import { ensureSetup, personalSetupOf } from "../setup/setup";
import { DAY_MS, clockMinutes, clockText, toMs } from "../shared/days";

/** Worked time strictly above `afterHours` hours needs at least `minutes` of break. */
export interface BreakRule {
  afterHours: number;
  minutes: number;
}

export type Region = "DE" | "AT" | "CH" | "none" | "custom";

export const BREAK_RULES: Readonly<Record<Exclude<Region, "custom">, readonly BreakRule[]>> = {
  DE: [
    { afterHours: 6, minutes: 30 },
    { afterHours: 9, minutes: 45 },
  ],
  AT: [{ afterHours: 6, minutes: 30 }],
  CH: [
    { afterHours: 5.5, minutes: 15 },
    { afterHours: 7, minutes: 30 },
    { afterHours: 9, minutes: 60 },
  ],
  none: [],
};

export const REGIONS: readonly Region[] = ["DE", "AT", "CH", "none", "custom"];

const REGION_LABELS: Record<Region, string> = {
  DE: "region.germany",
  AT: "region.austria",
  CH: "region.switzerland",
  none: "region.none",
  custom: "region.custom",
};

export interface RegionRecord {
  country: string;
  breaks?: BreakRule[];
  [k: string]: unknown;
}

export function regionOf(state: AppState): RegionRecord {
  const stored = state.setup?.region as RegionRecord | undefined;
  return stored && typeof stored.country === "string" ? stored : { country: "DE" };
}

export function regionLabel(region: string): string {
  const key = REGION_LABELS[region as Region];
  return key ? msg(key) : region;
}

function rawRules(region: RegionRecord): readonly BreakRule[] {
  if (region.country === "custom") {
    return Array.isArray(region.breaks) && region.breaks.length > 0 ? region.breaks : BREAK_RULES.DE;
  }
  return BREAK_RULES[region.country as Exclude<Region, "custom">] ?? BREAK_RULES.DE;
}

/** The region's rules with positive hours and minutes, by hours. */
export function breakRules(state: AppState): BreakRule[] {
  return rawRules(regionOf(state))
    .filter((r) => Number(r.afterHours) > 0 && Number(r.minutes) > 0)
    .map((r) => ({ afterHours: Number(r.afterHours), minutes: Number(r.minutes) }))
    .sort((a, b) => a.afterHours - b.afterHours);
}

/** Minutes of break that `workedMs` of work require: the largest among the rules it exceeds. */
export function requiredBreak(rules: readonly BreakRule[], workedMs: number): number {
  let minutes = 0;
  for (const r of rules) if (workedMs > r.afterHours * 3_600_000 && r.minutes > minutes) minutes = r.minutes;
  return minutes;
}

export function breakRulesText(rules: readonly BreakRule[]): string {
  if (rules.length === 0) return msg("region.noCheck");
  const hours = new Intl.NumberFormat(domainLocale(), { maximumFractionDigits: 1 });
  return rules.map((r) => msg("region.breakStep", { hours: hours.format(r.afterHours), minutes: r.minutes })).join(" · ");
}

/** "custom" starts from the rules in force (the German ones when there are none); other regions store only the country. */
export function setRegion(state: AppState, region: Region): void {
  const setup = ensureSetup(state);
  if (region === "custom") {
    const current = breakRules(state);
    setup.region = { country: "custom", breaks: current.length ? current : BREAK_RULES.DE.map((r) => ({ ...r })) };
  } else {
    setup.region = { country: region };
  }
}

// ------------------------------------------------------------ absences

export function absenceCategories(state: AppState): string[] {
  const list = state.setup?.absenceCategories;
  return Array.isArray(list) ? list.filter((c): c is string => typeof c === "string") : [];
}

export function isAbsence(state: AppState, event: CalendarEvent): boolean {
  if (!event.allDay) return false;
  if (event.showAs === "oof") return true;
  const wanted = absenceCategories(state).map((c) => c.toLowerCase());
  return (event.categories ?? []).some((c) => wanted.includes(c.toLowerCase()));
}

const ABSENCE_WORDS = /(^|[^\p{L}\p{N}])(urlaub|krank|feiertag|abwesend|vacation|holiday|sick|leave|out of office)/iu;

/** The person's all-day events that look like absences by their title but are not marked yet. */
export function absenceCandidates(state: AppState, personId: string = state.me, now: Date = new Date()): CalendarEvent[] {
  const from = now.getTime() - 90 * DAY_MS;
  const to = now.getTime() + 365 * DAY_MS;
  return state.events.filter(
    (e) =>
      e.ownerId === personId &&
      e.allDay &&
      !isAbsence(state, e) &&
      ABSENCE_WORDS.test(e.title ?? "") &&
      toMs(e.start) < to &&
      toMs(e.end) > from,
  );
}

// ------------------------------------------------------------ work schedule

export const WORK_SCHEDULE_DEFAULTS = { days: [1, 2, 3, 4, 5], weekHours: 40, start: "08:00", end: "17:00" } as const;

export function outlookWorkingHours(state: AppState, personId: string = state.me): WorkingHours | undefined {
  const box = state.mailboxes.find((m) => m.kind === "personal" && m.ownerId === personId);
  const hours = box?.workingHours;
  return hours && Array.isArray(hours.days) && hours.days.length > 0 ? hours : undefined;
}

export interface WorkSchedule {
  days: number[];
  weekHours: number;
  start: string;
  end: string;
  source: "personal" | "outlook" | "fallback";
}

function storedDays(value: unknown): number[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const days = value.filter((d): d is number => Number.isInteger(d) && d >= 0 && d <= 6);
  return days.length ? days : undefined;
}

export function workSchedule(state: AppState, personId: string = state.me): WorkSchedule {
  const own = personalSetupOf(state, personId);
  const days = storedDays(own.workDays);
  const weekHours = typeof own.weekHours === "number" && own.weekHours > 0 ? own.weekHours : undefined;
  const outlook = outlookWorkingHours(state, personId);
  const start = outlook?.start ?? WORK_SCHEDULE_DEFAULTS.start;
  const end = outlook?.end ?? WORK_SCHEDULE_DEFAULTS.end;
  const scheduleDays = days ?? (outlook ? [...outlook.days] : [...WORK_SCHEDULE_DEFAULTS.days]);
  let hours = weekHours;
  if (hours === undefined && outlook) {
    const spanMs = Math.max(0, clockMinutes(outlook.end) - clockMinutes(outlook.start)) * 60_000;
    const daily = spanMs - requiredBreak(breakRules(state), spanMs) * 60_000;
    hours = Math.round((Math.max(0, daily) / 3_600_000) * scheduleDays.length * 100) / 100;
  }
  const source = days || weekHours !== undefined ? "personal" : outlook ? "outlook" : "fallback";
  return {
    days: scheduleDays,
    weekHours: hours ?? WORK_SCHEDULE_DEFAULTS.weekHours,
    start: clockText(clockMinutes(start)),
    end: clockText(clockMinutes(end)),
    source,
  };
}
