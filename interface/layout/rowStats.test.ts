import { describe, expect, it } from 'vitest';
import type { AppState, CalendarEvent } from '../state/core/records';
import { baseTree, project } from '../state/domain/shared/testTree';
import { allRowStats, parseStats, rowStatsDue } from './rowStats';
import { nextEventText } from './projectList';

// Wednesday 4 March 2026, 10:00 local time.
const NOW = new Date(2026, 2, 4, 10, 0).getTime();
const MIDNIGHT = new Date(2026, 2, 5, 0, 0).getTime();
const HOUR = 3_600_000;

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Neubau'), project('p2', 'Halle')];
  // Only the events of the day count as open; later ones are the next event.
  s.personalSetup = { u1: { eventCount: 'day' } } as unknown as AppState['personalSetup'];
  const start = new Date(2026, 2, 5, 9, 0).toISOString();
  const meeting: CalendarEvent = { id: 'e1', ownerId: 'u1', title: 'Abnahme', start, end: new Date(Date.parse(start) + HOUR).toISOString(), attendeeIds: [], projectId: 'p1' };
  s.events = [meeting];
  return s;
}

describe('sidebar row texts over time', () => {
  it('keep their values until the day turns, then show tomorrow’s meeting as today’s', () => {
    const s = tree();
    const first = allRowStats(s, 'personal', NOW);
    const row = parseStats(first.p1);
    expect(row).toMatchObject({ open: 0, events: 0, title: 'Abnahme', when: nextEventText(s.events[0].start, false, NOW) });
    expect(rowStatsDue()).toBe(MIDNIGHT);
    // Before midnight nothing is worked out again, nor for a commit of files alone.
    expect(allRowStats(s, 'personal', MIDNIGHT - 1)).toBe(first);
    expect(allRowStats({ ...s, files: [] }, 'personal', NOW + HOUR)).toBe(first);
    // After midnight the meeting is today's: it counts as open and is no longer "next".
    const next = parseStats(allRowStats(s, 'personal', MIDNIGHT + HOUR).p1);
    expect(next).toMatchObject({ open: 1, events: 1, when: '' });
    expect(rowStatsDue()).toBe(new Date(2026, 2, 6, 0, 0).getTime());
  });

  it('work the texts out again for another scope or a change beyond files', () => {
    const s = tree();
    const mine = allRowStats(s, 'personal', NOW);
    const company = allRowStats(s, 'company', NOW);
    expect(company).not.toBe(mine);
    expect(parseStats(company.p1).when).toBe('');
    const renamed = { ...s, projects: [...s.projects] };
    expect(allRowStats(renamed, 'company', NOW)).not.toBe(company);
  });

  it('keep a title that holds the separator', () => {
    const s = tree();
    s.events[0].title = 'A | B';
    expect(parseStats(allRowStats(s, 'personal', NOW).p1).title).toBe('A | B');
  });
});
