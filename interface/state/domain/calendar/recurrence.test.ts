import { describe, expect, it } from "vitest";
import type { CalendarEvent, Recurrence } from "../../core/records";
import { currentOccurrence, isEventDone, occurrenceId, occurrences, parseOccurrenceId } from "./recurrence";
import { isoDay } from "../shared/days";

function series(start: Date, recurrence: Recurrence, minutes = 60): CalendarEvent {
  return {
    id: "ev-s",
    ownerId: "u1",
    title: "Jour fixe",
    start: start.toISOString(),
    end: new Date(start.getTime() + minutes * 60_000).toISOString(),
    attendeeIds: [],
    recurrence,
  };
}

const days = (list: CalendarEvent[]) => list.map((o) => isoDay(o.start));

describe("occurrences", () => {
  it.each([
    {
      name: "daily, interval 2, from Monday 2026-03-02: Mon, Wed, Fri, Sun",
      rule: { freq: "daily", interval: 2 } as Recurrence,
      start: new Date(2026, 2, 2, 9, 0),
      from: new Date(2026, 2, 1),
      to: new Date(2026, 2, 9),
      want: ["2026-03-02", "2026-03-04", "2026-03-06", "2026-03-08"],
    },
    {
      name: "monthly on the 31st skips February and April",
      rule: { freq: "monthly" } as Recurrence,
      start: new Date(2026, 0, 31, 10, 0),
      from: new Date(2026, 0, 1),
      to: new Date(2026, 5, 1),
      want: ["2026-01-31", "2026-03-31", "2026-05-31"],
    },
    {
      name: "the last Friday of a month with five Fridays is the fifth",
      rule: { freq: "monthly", nth: { index: -1, weekday: 5 } } as Recurrence,
      start: new Date(2026, 4, 1, 8, 0),
      from: new Date(2026, 4, 1),
      to: new Date(2026, 5, 1),
      want: ["2026-05-29"],
    },
    {
      name: "the fourth Friday is not the last one in that month",
      rule: { freq: "monthly", nth: { index: 4, weekday: 5 } } as Recurrence,
      start: new Date(2026, 4, 1, 8, 0),
      from: new Date(2026, 4, 1),
      to: new Date(2026, 5, 1),
      want: ["2026-05-22"],
    },
    {
      name: "weekdays skip the weekend",
      rule: { freq: "weekdays" } as Recurrence,
      start: new Date(2026, 2, 5, 8, 0),
      from: new Date(2026, 2, 5),
      to: new Date(2026, 2, 10),
      want: ["2026-03-05", "2026-03-06", "2026-03-09"],
    },
    {
      name: "every second week on Tuesday and Thursday, counted in Monday-based weeks",
      rule: { freq: "weekly", interval: 2, days: [2, 4] } as Recurrence,
      start: new Date(2026, 2, 5, 8, 0),
      from: new Date(2026, 2, 1),
      to: new Date(2026, 2, 24),
      want: ["2026-03-05", "2026-03-17", "2026-03-19"],
    },
    {
      name: "until and exceptions bound the series",
      rule: { freq: "daily", until: "2026-03-05", exceptions: ["2026-03-03"] } as Recurrence,
      start: new Date(2026, 2, 2, 8, 0),
      from: new Date(2026, 2, 1),
      to: new Date(2026, 2, 31),
      want: ["2026-03-02", "2026-03-04", "2026-03-05"],
    },
    {
      name: "yearly on 29 February only in leap years",
      rule: { freq: "yearly" } as Recurrence,
      start: new Date(2024, 1, 29, 8, 0),
      from: new Date(2024, 0, 1),
      to: new Date(2026, 0, 1),
      want: ["2024-02-29"],
    },
  ])("$name", ({ rule, start, from, to, want }) => {
    expect(days(occurrences(series(start, rule), from, to))).toEqual(want);
  });

  it("walks from the asked range, not from a series start 900 days before it", () => {
    const start = new Date(2023, 8, 13, 9, 0);
    const from = new Date(start.getTime() + 900 * 86_400_000);
    const to = new Date(from.getTime() + 3 * 86_400_000);
    const found = occurrences(series(start, { freq: "daily" }), from, to);
    expect(found).toHaveLength(3);
  });

  it("gives occurrences the series id, the day and the series start time", () => {
    const event = series(new Date(2026, 2, 2, 9, 30), { freq: "daily" }, 45);
    const [occ] = occurrences(event, new Date(2026, 2, 4), new Date(2026, 2, 5));
    expect(occ.id).toBe("ev-s@2026-03-04");
    expect(occ.seriesId).toBe("ev-s");
    expect(new Date(occ.start).getHours()).toBe(9);
    expect(new Date(occ.start).getMinutes()).toBe(30);
    expect(new Date(occ.end).getTime() - new Date(occ.start).getTime()).toBe(45 * 60_000);
  });

  it("counts an occurrence that began before the range while it still runs", () => {
    const event = series(new Date(2026, 2, 2, 23, 0), { freq: "daily" }, 120);
    const found = occurrences(event, new Date(2026, 2, 4, 0, 30), new Date(2026, 2, 4, 1, 0));
    expect(days(found)).toEqual(["2026-03-03"]);
  });

  it("never expands a series kept in a form it cannot express", () => {
    const event = series(new Date(2026, 2, 2, 9), { freq: "daily", foreign: { type: "relativeYearly" } });
    expect(occurrences(event, new Date(2026, 2, 1), new Date(2026, 3, 1))).toEqual([]);
    expect(currentOccurrence(event, new Date(2026, 2, 3))).toBeNull();
  });

  it("answers a plain event when it overlaps and nothing otherwise", () => {
    const plain: CalendarEvent = { ...series(new Date(2026, 2, 2, 9), { freq: "daily" }), recurrence: undefined };
    delete plain.recurrence;
    expect(occurrences(plain, new Date(2026, 2, 2), new Date(2026, 2, 3))).toEqual([plain]);
    expect(occurrences(plain, new Date(2026, 2, 2, 10), new Date(2026, 2, 3))).toEqual([]);
  });

  it("carries each day's done mark into its occurrence only", () => {
    const event = { ...series(new Date(2026, 2, 2, 9), { freq: "daily" }), doneDays: { "2026-03-03": "2026-03-03T10:00:00.000Z" } };
    const found = occurrences(event, new Date(2026, 2, 2), new Date(2026, 2, 5));
    expect(found.map((o) => o.doneAt ?? null)).toEqual([null, "2026-03-03T10:00:00.000Z", null]);
    expect(found.every((o) => o.doneDays === undefined)).toBe(true);
  });
});

describe("occurrence ids and the current occurrence", () => {
  it("round-trips an occurrence id and rejects other texts", () => {
    expect(parseOccurrenceId(occurrenceId("ev-1@x", "2026-03-04"))).toEqual({ masterId: "ev-1@x", day: "2026-03-04" });
    expect(parseOccurrenceId("ev-1")).toBeNull();
    expect(parseOccurrenceId("ev-1@2026-3-4")).toBeNull();
  });

  it("finds the running or next occurrence and tells whether it is done", () => {
    const event = series(new Date(2026, 2, 2, 9), { freq: "weekly" });
    const during = currentOccurrence(event, new Date(2026, 2, 9, 9, 30));
    expect(during?.id).toBe("ev-s@2026-03-09");
    const after = currentOccurrence(event, new Date(2026, 2, 9, 11));
    expect(after?.id).toBe("ev-s@2026-03-16");
    const marked = { ...event, doneDays: { "2026-03-16": "2026-03-16T09:00:00.000Z" } };
    expect(isEventDone(marked, new Date(2026, 2, 10))).toBe(true);
    expect(isEventDone(marked, new Date(2026, 2, 17))).toBe(false);
  });

  it("finds an occurrence more than eight days ahead", () => {
    const event = series(new Date(2026, 0, 15, 9), { freq: "monthly" });
    expect(currentOccurrence(event, new Date(2026, 1, 16))?.id).toBe("ev-s@2026-03-15");
  });
});
