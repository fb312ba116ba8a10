import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { emptyState } from '../state/core/records';
import { registerMessages, setLanguage } from '../shell/lang';
import type { NoticeReport } from '../shell/notices/notices';
import { accessDe } from './messages.de';
import { accessEn } from './messages.en';
import { vorDe } from '../setup/voraussetzungen.de';
import { vorEn } from '../setup/voraussetzungen.en';
import { createPrereqReporter, createPrereqWatcher, prereqLabel, prereqNotice, setPrereqSource, type PrereqItem } from './prereqs';

beforeAll(async () => {
  registerMessages(accessDe, accessEn);
  registerMessages(vorDe, vorEn);
  await setLanguage('en');
});
afterEach(() => setPrereqSource(null));

function sink() {
  const log: string[] = [];
  return {
    log,
    melde: (r: NoticeReport) => void log.push(`melde ${r.key} ${r.was}`),
    behoben: (key: string) => void log.push(`behoben ${key}`),
  };
}

describe('prerequisite notices', () => {
  it.each<[PrereqItem, Partial<NoticeReport>, string | null]>([
    [{ id: '1', kind: 'notInTeam', team: 'Büro', count: 2, activity: true }, { was: 'Not in company team “Büro” · 2 changes waiting', wer: 'teambesitzer', schwere: 'fehler' }, 'vor.request'],
    [{ id: '2', kind: 'notInTeam', team: 'Büro', requested: '2026-03-01T10:00:00Z', activity: true }, { wer: 'teambesitzer' }, 'vor.recheck'],
    [{ id: '3', kind: 'olderApp', name: 'Max', app: '0.1.9', activity: true }, { was: 'Max uses drov:anta 0.1.9', wer: 'kollege', schwere: 'warnung' }, null],
    [{ id: '4', kind: 'olderApp', email: 'max@example.com', activity: true }, { was: 'max@example.com uses an older drov:anta version' }, 'vor.remind'],
    [{ id: '5', kind: 'memberMissing', name: 'Lea', self: true, activity: true }, { wer: 'du', key: 'vor:5', bereich: 'einrichtung', vonSelbst: true }, 'vor.add'],
    [{ id: '6', kind: 'stewardNotOwner', name: 'Lea', activity: true }, { detail: '' }, 'vor.makeOwner'],
    [{ id: '7', kind: 'channelTeam', count: 2, activity: true }, { was: '2 project channels are in another team' }, null],
  ])('%o', (item, want, label) => {
    expect(prereqNotice(item)).toMatchObject(want);
    expect(prereqLabel(item)).toBe(label);
  });

  it('reports a changed item anew from one, forgets a gone one, and leaves an unchanged one alone', () => {
    let items: PrereqItem[] = [{ id: 'a', kind: 'noTeam', count: 2, activity: true }, { id: 'b', kind: 'ownerSingle', activity: true }, { id: 'c', kind: 'teamUnknown' }];
    setPrereqSource(() => items);
    const s = sink();
    const report = createPrereqReporter(s);
    report(emptyState(), new Date());
    expect(s.log).toEqual(['melde vor:a 2 changes are waiting for a company team', 'melde vor:b Only one team owner']);
    s.log.length = 0;
    items = [{ id: 'a', kind: 'noTeam', count: 3, activity: true }];
    report(emptyState(), new Date());
    expect(s.log).toEqual(['behoben vor:a', 'melde vor:a 3 changes are waiting for a company team', 'behoben vor:b']);
    s.log.length = 0;
    report(emptyState(), new Date());
    expect(s.log).toEqual([]);
  });

  it('evaluates at once and 400 ms after changes, once per new state object', () => {
    let state = emptyState();
    const listeners: (() => void)[] = [];
    const timers: (() => void)[] = [];
    const seen: unknown[] = [];
    createPrereqWatcher(
      { getState: () => state, subscribe: (l) => (listeners.push(l), () => {}) },
      (s) => void seen.push(s),
      (run, ms) => (expect(ms).toBe(400), timers.push(run)),
    );
    expect(seen).toHaveLength(1);
    listeners[0]();
    listeners[0]();
    expect(timers).toHaveLength(1);
    timers.shift()!();
    expect(seen).toHaveLength(1);
    state = { ...state };
    listeners[0]();
    timers.shift()!();
    expect(seen).toHaveLength(2);
  });
});
