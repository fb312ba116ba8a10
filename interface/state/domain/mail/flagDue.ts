// When a flagged mail is due: the choices the flag menu offers, the day each
// one names, and whether a due day has passed.

import type { Mail } from "../../core/records";
import { addDaysToDay, isoDay, toMs, weekdayOf, type Moment } from "../shared/days";

export const FLAG_DUE_CHOICES = [
  { value: "today", labelKey: "common.today" },
  { value: "tomorrow", labelKey: "common.tomorrow" },
  { value: "thisWeek", labelKey: "common.thisWeek" },
  { value: "nextWeek", labelKey: "mail.nextWeek" },
  { value: "none", labelKey: "mail.noDate" },
] as const;

export function flagDueDay(choice: string, now: Moment = new Date()): string | null {
  const today = isoDay(toMs(now));
  const weekday = weekdayOf(today);
  switch (choice) {
    case "today":
      return today;
    case "tomorrow":
      return addDaysToDay(today, 1);
    case "thisWeek":
      // Friday of this week; from Friday on, today.
      return weekday === 0 || weekday >= 5 ? today : addDaysToDay(today, 5 - weekday);
    case "nextWeek":
      return addDaysToDay(today, weekday === 0 ? 1 : 8 - weekday);
    default:
      return null;
  }
}

export function earliestFlagDue(mails: readonly Mail[]): string | null {
  let best: string | null = null;
  for (const m of mails) if (m.flagged && m.flagDue && (!best || m.flagDue < best)) best = m.flagDue;
  return best;
}

export function flagDueState(day: string, now: Moment = new Date()): "overdue" | "today" | "later" {
  const today = isoDay(toMs(now));
  return day < today ? "overdue" : day === today ? "today" : "later";
}
