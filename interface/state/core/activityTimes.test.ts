import { describe, expect, it } from "vitest";
import { produce } from "immer";
import type { Activity } from "./records";
import { bookedTimes, bookedTimesSteps, isoMs } from "./activityTimes";

describe("isoMs", () => {
  it.each([
    "2026-03-04T05:06:07.089Z",
    "2024-02-29T23:59:59.999Z",
    "2000-02-29T00:00:00.000Z",
    "1900-02-29T00:00:00.000Z",
    "2025-02-29T00:00:00.000Z",
    "2025-04-31T00:00:00.000Z",
    "2025-13-01T00:00:00.000Z",
    "2025-00-10T00:00:00.000Z",
    "2025-01-00T00:00:00.000Z",
    "2025-01-01T24:00:00.000Z",
    "2025-01-01T12:60:00.000Z",
    "2025-01-01T12:00:60.000Z",
    "0050-06-01T00:00:00.000Z",
    "2025-06-01T10:00:00Z",
    "2025-06-01T10:00:00.000+02:00",
    "2025-06-01T10:00:00.000",
    "2025-06-01",
    "2025-06-01T1a:00:00.000Z",
    "",
    "kaputt",
  ])("reads %j as Date.parse does", (text) => {
    expect(isoMs(text)).toBe(Date.parse(text));
  });

  it("agrees with Date.parse over every day of a leap year at odd times", () => {
    const from = Date.UTC(2023, 11, 31, 22, 17, 3, 411);
    for (let i = 0; i < 400; i++) {
      const text = new Date(from + i * 86_400_000 + i * 3_613_007).toISOString();
      expect(isoMs(text)).toBe(Date.parse(text));
    }
  });
});

const act = (id: string, projectId: string, start: string, end?: string, taskId?: string, userId = "u1"): Activity =>
  ({ id, userId, workIntervalId: "", projectId, taskId, start, end }) as Activity;

/** The sums the way the projects view and the digest added them before: Date.parse per record. */
function naive(list: readonly Activity[]) {
  const byProject = new Map<string, number>();
  const byTask = new Map<string, [number, string[]]>();
  for (const a of list) {
    if (a.end) {
      const d = Date.parse(a.end) - Date.parse(a.start);
      if (d > 0) byProject.set(a.projectId, (byProject.get(a.projectId) ?? 0) + d);
    }
    if (!a.taskId) continue;
    let t = byTask.get(a.taskId);
    if (!t) byTask.set(a.taskId, (t = [0, []]));
    if (a.end) t[0] += Math.max(0, Date.parse(a.end) - Date.parse(a.start)) || 0;
    else t[1].push(a.start);
  }
  return { byProject, byTask };
}

const LIST: Activity[] = [
  act("a1", "p1", "2026-03-02T08:00:00.000Z", "2026-03-02T09:30:00.000Z", "t1"),
  act("a2", "p1", "2026-03-02T10:00:00.000Z", "2026-03-02T10:45:15.500Z"),
  act("a3", "p2", "2026-03-02T11:00:00.000Z", "2026-03-02T10:00:00.000Z", "t2"), // ends before it starts
  act("a4", "p2", "2026-03-02T12:00:00+01:00", "2026-03-02T12:30:00.000Z", "t2"), // another form of stamp
  act("a5", "p2", "kaputt", "2026-03-02T12:30:00.000Z", "t3"), // unreadable
  act("a6", "p3", "2026-03-02T13:00:00.000Z", undefined, "t1"), // running
  act("a7", "p1", "2026-03-01T23:30:00.000Z", "2026-03-02T00:15:00.000Z", "t1"), // over midnight
];

describe("bookedTimes", () => {
  it("adds up the same totals per project and per task as reading each stamp with Date.parse", () => {
    const b = bookedTimes(LIST);
    const want = naive(LIST);
    expect([...b.byProject]).toEqual([...want.byProject]);
    expect([...b.byTask]).toEqual([...want.byTask]);
    expect(b.running.map((a) => a.id)).toEqual(["a6"]);
    expect(b.byProject.get("p1")).toBe(90 * 60_000 + 45 * 60_000 + 15_500 + 45 * 60_000);
  });

  it("answers from the kept result for the same list and counts again when a record changes", () => {
    const list = [...LIST];
    expect(bookedTimes(list)).toBe(bookedTimes(list));
    const before = bookedTimes(list).byProject.get("p1");
    const longer = produce(list, (d) => {
      d[1].end = "2026-03-02T11:00:00.000Z";
    });
    const after = bookedTimes(longer);
    expect(after.byProject.get("p1")).toBe(before! + 14 * 60_000 + 44_500);
    expect([...after.byProject]).toEqual([...naive(longer).byProject]);
    const stopped = produce(longer, (d) => {
      d[5].end = "2026-03-02T14:00:00.000Z";
    });
    expect(bookedTimes(stopped).running).toEqual([]);
    expect(bookedTimes(stopped).byTask.get("t1")).toEqual(naive(stopped).byTask.get("t1"));
    expect(bookedTimes(list).byProject.get("p1")).toBe(before);
  });

  it("reads a list inside a change afresh", () => {
    produce(LIST, (d) => {
      const first = bookedTimes(d).byProject.get("p1");
      d[0].end = "2026-03-02T10:00:00.000Z";
      expect(bookedTimes(d).byProject.get("p1")).toBe(first! + 30 * 60_000);
    });
  });

  it("counts a long list in steps to the same result, which a later read then takes", () => {
    const list = Array.from({ length: 9000 }, (_, i) => LIST[i % LIST.length]);
    const steps = bookedTimesSteps(list);
    let pauses = 0;
    let r = steps.next();
    while (!r.done) {
      pauses += 1;
      r = steps.next();
    }
    expect(pauses).toBeGreaterThan(1);
    expect([...r.value.byProject]).toEqual([...naive(list).byProject]);
    expect([...r.value.byTask]).toEqual([...naive(list).byTask]);
    expect(bookedTimes(list)).toBe(r.value);
  });
});
