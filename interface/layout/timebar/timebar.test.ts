import { describe, expect, it } from 'vitest';
import { baseTree, bucket, project, task } from '../../state/domain/shared/testTree';
import { clockIn, clockOut, pauseActivity, startActivity, stopActivity, takeBreak } from '../../state/domain/tasks/timeclock';
import { actionableTasksOf, elapsedText, timeView } from './timebarModel';

const at = (day: string, time: string) => new Date(`${day}T${time}:00`).getTime();

function tree() {
  const s = baseTree();
  s.projects = [project('p1', 'Brücke')];
  s.buckets = [bucket('open', 'p1', 'Offen', 'open', 0), bucket('done', 'p1', 'Erledigt', 'done', 1)];
  s.tasks = [
    task('mine', 'p1', 'open', 0, { assigneeIds: ['u1'] }),
    task('ben', 'p1', 'open', 1, { assigneeIds: ['u2'] }),
    task('finished', 'p1', 'done', 2, { assigneeIds: ['u1'] }),
  ];
  return s;
}

describe('the time bar values', () => {
  it('follows clock in, break and clock out with today\u2019s worked time and first start', () => {
    const s = tree();
    const day = '2026-03-03';
    expect(timeView(s, at(day, '08:00')).work).toBe('out');
    clockIn(s, at(day, '08:00'));
    startActivity(s, 'p1', 'mine', at(day, '08:30'));
    let v = timeView(s, at(day, '10:00'));
    expect(v).toMatchObject({ work: 'working', workedMs: 2 * 3_600_000, activity: { projectId: 'p1', taskId: 'mine' }, remembered: null });
    expect(v.since).toBe(new Date(at(day, '08:00')).toISOString());
    takeBreak(s, at(day, '10:00'));
    v = timeView(s, at(day, '10:30'));
    // A break keeps the activity for resuming.
    expect(v).toMatchObject({ work: 'paused', workedMs: 2 * 3_600_000, activity: null, remembered: { projectId: 'p1', taskId: 'mine' }, segmentStart: null });
    clockIn(s, at(day, '10:30'));
    clockOut(s, at(day, '11:00'));
    v = timeView(s, at(day, '12:00'));
    expect(v).toMatchObject({ work: 'out', workedMs: 2.5 * 3_600_000, remembered: null });
  });

  it('pausing keeps project and task for resuming; stopping forgets them', () => {
    const s = tree();
    const day = '2026-03-03';
    startActivity(s, 'p1', 'mine', at(day, '09:00'));
    pauseActivity(s, at(day, '09:30'));
    expect(timeView(s, at(day, '09:31')).remembered).toEqual({ projectId: 'p1', taskId: 'mine' });
    stopActivity(s, at(day, '09:32'));
    expect(timeView(s, at(day, '09:33')).remembered).toBeNull();
  });

  it('a clock-out forgotten yesterday is offered at the usual end of that day and stores yesterday\u2019s end', () => {
    const s = tree();
    clockIn(s, at('2026-03-02', '08:15'));
    const v = timeView(s, at('2026-03-03', '09:00'));
    expect(v.forgotten).toMatchObject({ start: new Date(at('2026-03-02', '08:15')).toISOString() });
    expect(v.forgotten!.suggestion).toBe(new Date(at('2026-03-02', '17:00')).toISOString());
    // The store hands out a new tree after every change; the copies stand for that.
    const out = structuredClone(s);
    clockOut(out, new Date(v.forgotten!.suggestion));
    expect(out.work[0].end).toBe(new Date(at('2026-03-02', '17:00')).toISOString());
    expect(timeView(structuredClone(out), at('2026-03-03', '09:00')).forgotten).toBeNull();
    // Dismissed ("it is really still running") for this interval only.
    const again = structuredClone(out);
    clockIn(again, at('2026-03-02', '18:00'));
    const id = again.work[1].id;
    expect(timeView(again, at('2026-03-03', '09:00')).forgotten).not.toBeNull();
    expect(timeView(again, at('2026-03-03', '09:00'), new Set([id])).forgotten).toBeNull();
  });

  it('offers my open tasks of the project and writes durations with two-digit parts', () => {
    expect(actionableTasksOf(tree(), 'p1').map((x) => x.id)).toEqual(['mine']);
    expect([elapsedText(0), elapsedText(3_723_000), elapsedText(100 * 3_600_000 + 59_999)]).toEqual(['00:00:00', '01:02:03', '100:00:59']);
  });
});
