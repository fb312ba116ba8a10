import { describe, expect, it } from "vitest";
import type { AppState } from "../../core/records";
import {
  addActivity,
  assignActivity,
  clockIn,
  clockOut,
  clockStatus,
  deleteWork,
  forgottenClockOut,
  openActivity,
  openWork,
  startActivity,
  takeBreak,
  timeClockNeedsRestore,
  trackedTime,
  updateActivityTimes,
  updateWorkTimes,
  workedBetween,
} from "./timeclock";
import { timeReport, workGaps, roundTime } from "./timeReports";
import { baseTree, project, task } from "../shared/testTree";

const at = (h: number, m = 0, day = 2) => new Date(2026, 2, day, h, m);

function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Halle"), project("p2", "Villa")];
  s.tasks = [task("t1", "p1", "b1", 10), task("t2", "p2", "b2", 10)];
  return s;
}

describe("clock", () => {
  it("starting the same project and task twice adds no second activity", () => {
    const s = tree();
    startActivity(s, "p1", "t1", at(8));
    startActivity(s, "p1", "t1", at(9));
    expect(s.activities).toHaveLength(1);
    expect(s.work).toHaveLength(1);
    expect(s.timerMemory).toEqual({ projectId: "p1", taskId: "t1" });
  });

  it("switching the task closes the running activity at the switch", () => {
    const s = tree();
    startActivity(s, "p1", "t1", at(8));
    startActivity(s, "p2", "t2", at(9));
    expect(s.activities.map((a) => [a.taskId, a.end ?? null])).toEqual([
      ["t1", at(9).toISOString()],
      ["t2", null],
    ]);
  });

  it("a break closes activity and interval with 'pause'; clocking in resumes the remembered work", () => {
    const s = tree();
    startActivity(s, "p1", "t1", at(8));
    takeBreak(s, at(12));
    expect(openActivity(s)).toBeUndefined();
    expect(s.work[0]).toMatchObject({ end: at(12).toISOString(), closedBy: "pause" });
    expect(clockStatus(s, at(12, 10))).toBe("paused");
    clockIn(s, at(12, 30));
    const memory = s.timerMemory!;
    startActivity(s, memory.projectId, memory.taskId, at(12, 30));
    expect(clockStatus(s, at(12, 31))).toBe("working");
    expect(openActivity(s)).toMatchObject({ projectId: "p1", taskId: "t1", workIntervalId: openWork(s)!.id });
    clockOut(s, at(17));
    expect(clockStatus(s, at(17, 1))).toBe("out");
    expect(s.timerMemory).toBeNull();
  });

  it("closing at a moment not after the start removes the record", () => {
    const s = tree();
    startActivity(s, "p1", undefined, at(8));
    clockOut(s, at(8));
    expect(s.work).toEqual([]);
    expect(s.activities).toEqual([]);
  });

  it("an old record with tracking off but no clock record needs the clock shown again", () => {
    const s = tree();
    s.personalSetup = { u1: { timeTracking: false } };
    expect(timeClockNeedsRestore(s)).toBe(true);
    s.personalSetup.u1.timeClock = { on: false };
    expect(timeClockNeedsRestore(s)).toBe(false);
  });
});

describe("editing", () => {
  function day(): AppState {
    const s = tree();
    s.work = [{ id: "w1", userId: "u1", start: at(8).toISOString(), end: at(12).toISOString(), closedBy: "pause" }];
    s.activities = [
      { id: "a1", userId: "u1", workIntervalId: "w1", projectId: "p1", start: at(8).toISOString(), end: at(10).toISOString() },
      { id: "a2", userId: "u1", workIntervalId: "w1", projectId: "p1", start: at(10).toISOString(), end: at(11).toISOString() },
    ];
    return s;
  }

  it.each([
    { name: "end before start", start: at(10), end: at(9), reason: "Ende liegt vor dem Beginn" },
    { name: "overlap with another activity", start: at(9), end: at(10, 30), reason: "Überschneidet sich mit einer anderen Tätigkeit" },
    { name: "outside the interval", start: at(12), end: at(13), reason: "Liegt außerhalb der Arbeitszeit" },
    { name: "unknown activity", id: "nope", start: at(8), end: at(9), reason: "Tätigkeit nicht gefunden" },
  ])("refuses: $name", ({ id, start, end, reason }) => {
    const s = day();
    const before = JSON.stringify(s);
    expect(updateActivityTimes(s, id ?? "a1", start, end)).toEqual({ ok: false, reason });
    expect(JSON.stringify(s)).toBe(before);
  });

  it("with extendWork widens the overlapping interval, or adds one when none overlaps", () => {
    const s = day();
    expect(updateActivityTimes(s, "a2", at(11), at(12, 30), { extendWork: true })).toEqual({ ok: true });
    expect(s.work[0].end).toBe(at(12, 30).toISOString());
    expect(addActivity(s, "p2", "t2", at(14), at(15))).toEqual({ ok: true });
    expect(s.work).toHaveLength(2);
    expect(s.work[1]).toMatchObject({ start: at(14).toISOString(), end: at(15).toISOString() });
    expect(s.activities.at(-1)!.workIntervalId).toBe(s.work[1].id);
  });

  it("a failed addActivity leaves nothing behind", () => {
    const s = day();
    expect(addActivity(s, "p2", undefined, at(9), at(9, 30)).ok).toBe(false);
    expect(s.activities).toHaveLength(2);
  });

  it("a running activity stays open when its times are edited", () => {
    const s = day();
    s.work.push({ id: "w2", userId: "u1", start: at(13).toISOString() });
    s.activities.push({ id: "a3", userId: "u1", workIntervalId: "w2", projectId: "p1", start: at(14).toISOString() });
    expect(updateActivityTimes(s, "a3", at(13, 30), at(14, 30), { now: at(15) })).toEqual({ ok: true });
    expect(s.activities[2].start).toBe(at(13, 30).toISOString());
    expect(s.activities[2].end).toBeUndefined();
  });

  it("an interval may not shrink past its activities or overlap another interval", () => {
    const s = day();
    s.work.push({ id: "w2", userId: "u1", start: at(13).toISOString(), end: at(15).toISOString() });
    expect(updateWorkTimes(s, "w1", at(9), at(12)).ok).toBe(false);
    expect(updateWorkTimes(s, "w1", at(8), at(13, 30))).toEqual({ ok: false, reason: "Überschneidet sich mit anderer Arbeitszeit" });
    expect(updateWorkTimes(s, "w1", at(7), at(12, 30))).toEqual({ ok: true });
  });

  it("deleting an interval takes its activities along", () => {
    const s = day();
    deleteWork(s, "w1");
    expect(s.work).toEqual([]);
    expect(s.activities).toEqual([]);
  });

  it("assigning a task of another project is refused", () => {
    const s = day();
    expect(assignActivity(s, "a1", "p1", "t2")).toEqual({ ok: false, reason: "Aufgabe gehört zu einem anderen Projekt" });
    expect(assignActivity(s, "a1", "p2", "t2")).toEqual({ ok: true });
    expect(s.activities[0]).toMatchObject({ projectId: "p2", taskId: "t2" });
  });
});

describe("sums and reports", () => {
  it("adds up overlaps, running items to now, and splits worked time by project", () => {
    const s = tree();
    s.work = [{ id: "w1", userId: "u1", start: at(8).toISOString() }];
    s.activities = [
      { id: "a1", userId: "u1", workIntervalId: "w1", projectId: "p1", taskId: "t1", start: at(8).toISOString(), end: at(9).toISOString() },
      { id: "a2", userId: "u1", workIntervalId: "w1", projectId: "p2", start: at(9, 30).toISOString() },
    ];
    const now = at(11);
    expect(workedBetween(s, at(0), at(23), now)).toBe(3 * 3_600_000);
    expect(trackedTime(s, { taskId: "t1" }, now)).toBe(3_600_000);
    const report = timeReport(s, at(0), at(23), ["u1", "u2"], now);
    expect(report).toMatchObject({ work: 3 * 3_600_000, assigned: 2.5 * 3_600_000, unassigned: 0.5 * 3_600_000 });
    expect(report.byProject).toEqual([
      { projectId: "p2", ms: 1.5 * 3_600_000 },
      { projectId: "p1", ms: 3_600_000 },
    ]);
    expect(report.byUser.map((u) => u.userId)).toEqual(["u1", "u2"]);
    expect(workGaps(s, "w1", now)).toEqual([{ start: at(9).toISOString(), end: at(9, 30).toISOString() }]);
  });

  it("rounds to the nearest quarter hour", () => {
    expect(roundTime(at(9, 7))).toEqual(at(9, 0));
    expect(roundTime(at(9, 8))).toEqual(at(9, 15));
    expect(roundTime(at(23, 55))).toEqual(at(0, 0, 3));
  });
});

describe("forgotten clock-out", () => {
  it.each([
    { name: "with an activity until 18:10 suggests 18:10", activityEnd: at(18, 10, 1), want: at(18, 10, 1) },
    { name: "without activities suggests 17:00", activityEnd: null, want: at(17, 0, 1) },
  ])("an interval open since yesterday 07:30 $name", ({ activityEnd, want }) => {
    const s = tree();
    s.work = [{ id: "w1", userId: "u1", start: at(7, 30, 1).toISOString() }];
    if (activityEnd) {
      s.activities = [{ id: "a1", userId: "u1", workIntervalId: "w1", projectId: "p1", start: at(8, 0, 1).toISOString(), end: activityEnd.toISOString() }];
    }
    expect(forgottenClockOut(s, at(9, 0, 2))?.suggestion).toBe(want.toISOString());
  });

  it("says nothing about an interval that started today", () => {
    const s = tree();
    s.work = [{ id: "w1", userId: "u1", start: at(7, 30).toISOString() }];
    expect(forgottenClockOut(s, at(20))).toBeNull();
  });
});
