import { describe, expect, it } from "vitest";
import type { CalendarEvent, Recurrence } from "../../core/records";
import {
  fromGraphDateTime,
  fromGraphRecipient,
  fromGraphRecurrence,
  fromGraphResponse,
  fromGraphShowAs,
  fromPlannerCategories,
  fromPlannerPriority,
  occurrenceDays,
  plannerOrderHint,
  toGraphDateTime,
  toGraphRecipient,
  toGraphRecurrence,
  toGraphResponse,
  toGraphShowAs,
  toPlannerCategories,
  toPlannerPriority,
  type GraphRecurrence,
} from "./graphConvert";

describe("date-times", () => {
  it.each([
    ["2026-03-02T09:30:00.1234567", "2026-03-02T09:30:00.123Z"],
    ["2026-03-02T09:30:00", "2026-03-02T09:30:00.000Z"],
    ["2026-03-02T09:30", "2026-03-02T09:30:00.000Z"],
    ["2026-03-02T09:30:00.5", "2026-03-02T09:30:00.500Z"],
    ["2026-03-02T09:30:00Z", "2026-03-02T09:30:00.000Z"],
    ["2026-03-02T09:30:00.1234567+01:00", "2026-03-02T08:30:00.123Z"],
    ["2026-03-02T09:30:00-0230", "2026-03-02T12:00:00.000Z"],
  ])("fromGraphDateTime(%j) = %j", (dateTime, iso) => {
    expect(fromGraphDateTime({ dateTime, timeZone: "UTC" })).toBe(iso);
  });

  it.each([[undefined], [null], [""], ["2026-03-02"], ["gestern"], ["2026-13-02T09:00:00"]])("rejects %j instead of making up a date", (dateTime) => {
    expect(fromGraphDateTime({ dateTime })).toBeNull();
  });

  it("round-trips with seven fractional digits", () => {
    const first = fromGraphDateTime({ dateTime: "2026-03-02T23:59:59.9999999", timeZone: "UTC" })!;
    expect(first).toBe("2026-03-02T23:59:59.999Z");
    expect(toGraphDateTime(first)).toEqual({ dateTime: "2026-03-02T23:59:59.999", timeZone: "UTC" });
    expect(fromGraphDateTime(toGraphDateTime(first))).toBe(first);
  });
});

describe("recipients", () => {
  it("reads and writes addresses with names", () => {
    expect(fromGraphRecipient({ emailAddress: { name: "", address: "kim@kunde.de" } })).toEqual({ name: "kim@kunde.de", email: "kim@kunde.de" });
    expect(fromGraphRecipient({})).toEqual({ name: "", email: "" });
    expect(toGraphRecipient({ name: "", email: "kim@kunde.de" })).toEqual({ emailAddress: { name: "kim@kunde.de", address: "kim@kunde.de" } });
  });
});

describe("recurrence", () => {
  const MONDAY = "2026-03-02T09:00:00";
  const cases: [string, GraphRecurrence, Recurrence][] = [
    ["weekly on the start's Monday only stores no days", { pattern: { type: "weekly", interval: 1, daysOfWeek: ["monday"] }, range: { type: "noEnd" } }, { freq: "weekly", interval: 1 }],
    ["weekly on Monday and Thursday stores both", { pattern: { type: "weekly", interval: 2, daysOfWeek: ["thursday", "monday"] } }, { freq: "weekly", interval: 2, days: [1, 4] }],
    ["weekly on another single day stores it", { pattern: { type: "weekly", daysOfWeek: ["friday"] } }, { freq: "weekly", interval: 1, days: [5] }],
    ["Monday to Friday every week is weekdays", { pattern: { type: "weekly", interval: 1, daysOfWeek: ["monday", "tuesday", "wednesday", "thursday", "friday"] } }, { freq: "weekdays", interval: 1 }],
    ["Monday to Friday every other week stays weekly", { pattern: { type: "weekly", interval: 2, daysOfWeek: ["monday", "tuesday", "wednesday", "thursday", "friday"] } }, { freq: "weekly", interval: 2, days: [1, 2, 3, 4, 5] }],
    ["relativeMonthly on the last Friday", { pattern: { type: "relativeMonthly", daysOfWeek: ["friday"], index: "last" } }, { freq: "monthly", interval: 1, nth: { index: -1, weekday: 5 } }],
    ["relativeMonthly with two weekdays is foreign", { pattern: { type: "relativeMonthly", daysOfWeek: ["monday", "friday"], index: "first" } }, { freq: "monthly", interval: 1, foreign: true }],
    ["relativeYearly in the second week", { pattern: { type: "relativeYearly", daysOfWeek: ["monday"], index: "second", month: 3 } }, { freq: "yearly", interval: 1, nth: { index: 2, weekday: 1 } }],
    ["an unknown type is yearly and foreign", { pattern: { type: "hourly" } }, { freq: "yearly", interval: 1, foreign: true }],
    ["an end date becomes until", { pattern: { type: "daily", interval: 0 }, range: { type: "endDate", endDate: "2026-03-31" } }, { freq: "daily", interval: 1, until: "2026-03-31" }],
    ["three numbered weekly occurrences end on the third", { pattern: { type: "weekly", daysOfWeek: ["monday"] }, range: { type: "numbered", numberOfOccurrences: 3 } }, { freq: "weekly", interval: 1, until: "2026-03-16" }],
    ["absoluteMonthly", { pattern: { type: "absoluteMonthly", interval: 3, dayOfMonth: 2 } }, { freq: "monthly", interval: 3 }],
  ];
  it.each(cases)("%s", (_name, graph, rule) => {
    expect(fromGraphRecurrence(graph, MONDAY)).toEqual(rule);
  });

  it.each([
    [{ freq: "daily", interval: 2 }, { type: "daily", interval: 2 }],
    [{ freq: "weekdays" }, { type: "weekly", interval: 1, daysOfWeek: ["monday", "tuesday", "wednesday", "thursday", "friday"], firstDayOfWeek: "monday" }],
    [{ freq: "weekly" }, { type: "weekly", interval: 1, daysOfWeek: ["monday"], firstDayOfWeek: "monday" }],
    [{ freq: "monthly", nth: { index: -1, weekday: 5 } }, { type: "relativeMonthly", interval: 1, daysOfWeek: ["friday"], index: "last" }],
    [{ freq: "monthly" }, { type: "absoluteMonthly", interval: 1, dayOfMonth: 2 }],
    [{ freq: "yearly" }, { type: "absoluteYearly", interval: 1, dayOfMonth: 2, month: 3 }],
  ] as [Recurrence, object][])("toGraphRecurrence(%j)", (rule, pattern) => {
    expect(toGraphRecurrence(rule, MONDAY)).toEqual({ pattern, range: { type: "noEnd", startDate: "2026-03-02" } });
  });

  it("round-trips the rules it writes", () => {
    const rules: Recurrence[] = [
      { freq: "weekly", interval: 2, days: [1, 4], until: "2026-06-30" },
      { freq: "monthly", interval: 1, nth: { index: 2, weekday: 1 } },
      { freq: "yearly", interval: 1 },
      { freq: "weekdays", interval: 1 },
    ];
    for (const rule of rules) expect(fromGraphRecurrence(toGraphRecurrence(rule, MONDAY), MONDAY)).toEqual(rule);
  });

  it("lists the days of occurrences, exceptions ignored", () => {
    const ev: CalendarEvent = {
      id: "s", ownerId: "u1", title: "Jour fixe", start: "2026-03-02T09:00:00", end: "2026-03-02T10:00:00", attendeeIds: [],
      recurrence: { freq: "weekly", days: [1, 3], exceptions: ["2026-03-04"] },
    };
    expect(occurrenceDays(ev, "2026-03-01", "2026-03-11")).toEqual(["2026-03-02", "2026-03-04", "2026-03-09", "2026-03-11"]);
  });
});

describe("small conversions", () => {
  it.each([
    ["workingElsewhere", "elsewhere", "workingElsewhere"],
    ["unknown", "busy", "busy"],
    ["oof", "oof", "oof"],
  ] as const)("show as %s", (graph, ours, back) => {
    expect(fromGraphShowAs(graph)).toBe(ours);
    expect(toGraphShowAs(ours)).toBe(back);
  });

  it("maps responses", () => {
    expect(["organizer", "tentativelyAccepted", "notResponded", "weird"].map(fromGraphResponse)).toEqual(["accepted", "tentative", "none", undefined]);
    expect((["accepted", "tentative", "declined", "none"] as const).map(toGraphResponse)).toEqual(["accept", "tentativelyAccept", "decline", undefined]);
  });

  it("maps Planner colours and priorities", () => {
    expect(fromPlannerCategories({ category7: true, category5: true, category1: true })).toBe("blue");
    expect(fromPlannerCategories({ category1: false })).toBe("default");
    expect(toPlannerCategories("green", { category5: true, category1: false, category7: true })).toEqual({ category5: false, category4: true });
    expect(toPlannerCategories("default", { category2: true })).toEqual({ category2: false });
    expect([0, 1, 2, 4, 5, 7, 8, 10, undefined].map((n) => fromPlannerPriority(n))).toEqual([
      "urgent", "urgent", "important", "important", undefined, undefined, "low", "low", undefined,
    ]);
    expect((["urgent", "important", undefined, "low"] as const).map(toPlannerPriority)).toEqual([1, 3, 5, 9]);
    expect(plannerOrderHint("8585", null)).toBe("8585 !");
  });
});
