// Value conversions between the tree's records and Microsoft Graph's: times,
// recipients, recurrence patterns, free/busy, responses, Planner colours,
// priorities and order hints.

import type { CalendarEvent, Day, EventResponse, MailAddress, Recurrence, ShowAs, TaskColor, TaskPriority } from "../../core/records";
import { occurrences, ruleMatches } from "../calendar/recurrence";
import { DAY_MS, addDaysToDay, dayParts, isoDay, weekdayOf } from "../shared/days";

// ------------------------------------------------------------ times

export interface GraphDateTime {
  dateTime?: string | null;
  timeZone?: string | null;
}

const DATE_TIME = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}(?::\d{2})?)(\.\d+)?(Z|[+-]\d{2}:?\d{2})?$/i;

/**
 * A Graph date-time as an ISO time in UTC. A value with "Z" or an offset is
 * read as given; any other is read as UTC with its fraction cut to
 * milliseconds. A missing value, or one without its time of day, is no time
 * at all: the answer is null, never a made-up date.
 */
export function fromGraphDateTime(value: GraphDateTime | null | undefined): string | null {
  const text = (value?.dateTime ?? "").trim();
  const m = DATE_TIME.exec(text);
  if (!m) return null;
  const [, day, clock, fraction = "", zone] = m;
  const millis = fraction ? `.${fraction.slice(1, 4).padEnd(3, "0")}` : "";
  const offset = !zone || zone.toUpperCase() === "Z" ? "Z" : zone.replace(/^([+-]\d{2}):?(\d{2})$/, "$1:$2");
  const iso = `${day}T${clock.length === 5 ? `${clock}:00` : clock}${millis}${offset}`;
  const ms = Date.parse(iso);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : null;
}

/** {dateTime: the UTC ISO time without "Z", timeZone "UTC"}. */
export function toGraphDateTime(time: string | number | Date): { dateTime: string; timeZone: "UTC" } {
  return { dateTime: new Date(time).toISOString().replace(/Z$/, ""), timeZone: "UTC" };
}

// ------------------------------------------------------------ recipients

export interface GraphRecipient {
  emailAddress?: { name?: string | null; address?: string | null } | null;
}

export function fromGraphRecipient(r: GraphRecipient | null | undefined): MailAddress {
  const address = r?.emailAddress?.address ?? "";
  return { name: r?.emailAddress?.name || address || "", email: address || "" };
}

export function toGraphRecipient(a: MailAddress): { emailAddress: { name: string; address: string } } {
  return { emailAddress: { name: a.name || a.email, address: a.email } };
}

/** Both given and equal, ignoring case. */
export { sameAddress } from "../mail/mailBasics";

// ------------------------------------------------------------ recurrence

const DAY_NAMES = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"] as const;
const INDEX_NAMES: Record<string, number> = { first: 1, second: 2, third: 3, fourth: 4, last: -1 };
const INDEX_OF: Record<number, string> = { 1: "first", 2: "second", 3: "third", 4: "fourth", [-1]: "last" };

export interface GraphPattern {
  type?: string;
  interval?: number;
  daysOfWeek?: string[];
  dayOfMonth?: number;
  month?: number;
  index?: string;
  firstDayOfWeek?: string;
}

export interface GraphRange {
  type?: string;
  startDate?: string;
  endDate?: string;
  numberOfOccurrences?: number;
}

export interface GraphRecurrence {
  pattern?: GraphPattern;
  range?: GraphRange;
}

function startDay(start: string | number | Date): Day {
  if (typeof start === "string" && /^\d{4}-\d{2}-\d{2}$/.test(start)) return start;
  return isoDay(typeof start === "string" || typeof start === "number" ? start : start.getTime());
}

function weekdaysOf(pattern: GraphPattern): number[] {
  const out = new Set<number>();
  for (const d of pattern.daysOfWeek ?? []) {
    const i = DAY_NAMES.indexOf(String(d).toLowerCase() as (typeof DAY_NAMES)[number]);
    if (i >= 0) out.add(i);
  }
  return [...out].sort((a, b) => a - b);
}

/** The last of `count` occurrences, looked for within five years. */
function lastOfNumbered(rule: Recurrence, start: Day, count: number): Day | undefined {
  let found = 0;
  let last: Day | undefined;
  for (let i = 0, day = start; i < 5 * 366; i++, day = addDaysToDay(day, 1)) {
    if (!ruleMatches(rule, start, day)) continue;
    last = day;
    if (++found >= count) break;
  }
  return last;
}

/** A Graph pattern as this tree's rule; patterns it can't express are kept as foreign (shown, never expanded). */
export function fromGraphRecurrence(recurrence: GraphRecurrence, start: string | number | Date): Recurrence {
  const pattern = recurrence.pattern ?? {};
  const range = recurrence.range ?? {};
  const interval = Math.max(1, Math.floor(Number(pattern.interval) || 1));
  const first = startDay(start);
  const days = weekdaysOf(pattern);
  let rule: Recurrence;
  const nthRule = (freq: "monthly" | "yearly"): Recurrence => {
    const index = INDEX_NAMES[String(pattern.index ?? "").toLowerCase()];
    if (days.length === 1 && index !== undefined) return { freq, interval, nth: { index, weekday: days[0] } };
    return { freq, interval, foreign: true };
  };
  switch (pattern.type) {
    case "daily":
      rule = { freq: "daily", interval };
      break;
    case "weekly":
      if (interval === 1 && days.length === 5 && [1, 2, 3, 4, 5].every((d) => days.includes(d))) rule = { freq: "weekdays", interval: 1 };
      else {
        rule = { freq: "weekly", interval };
        if (days.length > 1 || (days.length === 1 && days[0] !== weekdayOf(first))) rule.days = days;
      }
      break;
    case "absoluteMonthly":
      rule = { freq: "monthly", interval };
      break;
    case "relativeMonthly":
      rule = nthRule("monthly");
      break;
    case "relativeYearly":
      rule = nthRule("yearly");
      break;
    case "absoluteYearly":
      rule = { freq: "yearly", interval };
      break;
    default:
      rule = { freq: "yearly", interval, foreign: true };
  }
  if (range.type === "endDate" && range.endDate) rule.until = range.endDate.slice(0, 10);
  else if (range.type === "numbered" && Number(range.numberOfOccurrences) > 0 && !rule.foreign) {
    const until = lastOfNumbered(rule, first, Number(range.numberOfOccurrences));
    if (until) rule.until = until;
  }
  return rule;
}

export function toGraphRecurrence(rule: Recurrence, start: string | number | Date): { pattern: GraphPattern; range: GraphRange } {
  const day = startDay(start);
  const { m, d } = dayParts(day);
  const interval = Math.max(1, Math.floor(rule.interval ?? 1) || 1);
  const range: GraphRange = rule.until ? { type: "endDate", startDate: day, endDate: rule.until } : { type: "noEnd", startDate: day };
  let pattern: GraphPattern;
  switch (rule.freq) {
    case "daily":
      pattern = { type: "daily", interval };
      break;
    case "weekdays":
      pattern = { type: "weekly", interval: 1, daysOfWeek: DAY_NAMES.slice(1, 6), firstDayOfWeek: "monday" };
      break;
    case "weekly": {
      const days = rule.days?.length ? rule.days : [weekdayOf(day)];
      pattern = { type: "weekly", interval, daysOfWeek: days.map((x) => DAY_NAMES[x]), firstDayOfWeek: "monday" };
      break;
    }
    case "monthly":
      pattern = rule.nth
        ? { type: "relativeMonthly", interval, daysOfWeek: [DAY_NAMES[rule.nth.weekday]], index: INDEX_OF[rule.nth.index] }
        : { type: "absoluteMonthly", interval, dayOfMonth: d };
      break;
    case "yearly":
      pattern = rule.nth
        ? { type: "relativeYearly", interval, daysOfWeek: [DAY_NAMES[rule.nth.weekday]], index: INDEX_OF[rule.nth.index], month: m }
        : { type: "absoluteYearly", interval, dayOfMonth: d, month: m };
      break;
  }
  return { pattern, range };
}

/** The days of the event's occurrences in the range, exceptions ignored. */
export function occurrenceDays(event: CalendarEvent, from: string | number | Date, to: string | number | Date): Day[] {
  const toMs = (x: string | number | Date) => (typeof x === "string" && /^\d{4}-\d{2}-\d{2}$/.test(x) ? new Date(`${x}T00:00:00`).getTime() : new Date(x).getTime());
  const f = toMs(from);
  let t = toMs(to);
  if (typeof to === "string" && /^\d{4}-\d{2}-\d{2}$/.test(to)) t += DAY_MS;
  const plain = event.recurrence ? { ...event, recurrence: { ...event.recurrence, exceptions: undefined } } : event;
  return [...new Set(occurrences(plain, f, t).map((o) => isoDay(o.start)))];
}

// ------------------------------------------------------------ free/busy and responses

export function fromGraphShowAs(value: string | null | undefined): ShowAs {
  switch (value) {
    case "free":
    case "tentative":
    case "busy":
    case "oof":
      return value;
    case "workingElsewhere":
      return "elsewhere";
    default:
      return "busy";
  }
}

export function toGraphShowAs(value: ShowAs | undefined): string {
  return value === "elsewhere" ? "workingElsewhere" : (value ?? "busy");
}

export function fromGraphResponse(value: string | null | undefined): EventResponse | undefined {
  switch (value) {
    case "accepted":
    case "organizer":
      return "accepted";
    case "tentativelyAccepted":
      return "tentative";
    case "declined":
      return "declined";
    case "notResponded":
      return "none";
    default:
      return undefined;
  }
}

/** The Graph action that answers an invitation. */
export function toGraphResponse(value: EventResponse): "accept" | "tentativelyAccept" | "decline" | undefined {
  return value === "accepted" ? "accept" : value === "tentative" ? "tentativelyAccept" : value === "declined" ? "decline" : undefined;
}

// ------------------------------------------------------------ Planner

export const PLANNER_COLORS: Readonly<Record<Exclude<TaskColor, "default">, string>> = {
  pink: "category1",
  red: "category2",
  yellow: "category3",
  green: "category4",
  blue: "category5",
  purple: "category6",
  grey: "category10",
  brown: "category12",
  orange: "category14",
};

const COLOR_OF = new Map(Object.entries(PLANNER_COLORS).map(([color, cat]) => [cat, color as TaskColor]));

/** The colour of the first applied category that has one; else "default". */
export function fromPlannerCategories(applied: Record<string, boolean | null | undefined> | null | undefined): TaskColor {
  for (const [cat, on] of Object.entries(applied ?? {})) {
    const color = on ? COLOR_OF.get(cat) : undefined;
    if (color) return color;
  }
  return "default";
}

/** The applied categories to send: every colour category now applied off, the colour's own on. */
export function toPlannerCategories(color: TaskColor, current: Record<string, boolean | null | undefined> | null | undefined): Record<string, boolean> {
  const out: Record<string, boolean> = {};
  for (const [cat, on] of Object.entries(current ?? {})) if (on && COLOR_OF.has(cat)) out[cat] = false;
  if (color !== "default") out[PLANNER_COLORS[color]] = true;
  return out;
}

export function fromPlannerPriority(value: number | null | undefined): TaskPriority | undefined {
  if (value === null || value === undefined || !Number.isFinite(value)) return undefined;
  if (value <= 1) return "urgent";
  if (value <= 4) return "important";
  if (value <= 7) return undefined;
  return "low";
}

export function toPlannerPriority(value: TaskPriority | undefined): number {
  return value === "urgent" ? 1 : value === "important" ? 3 : value === "low" ? 9 : 5;
}

/** The hint that asks Planner to place an item between two others. */
export function plannerOrderHint(before?: string | null, after?: string | null): string {
  return `${before ?? ""} ${after ?? ""}!`;
}

export const REACTIONS = {
  like: "👍",
  heart: "❤️",
  laugh: "😆",
  surprised: "😮",
  sad: "😢",
  angry: "😡",
} as const;
