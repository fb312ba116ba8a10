// @vitest-environment jsdom
import { beforeAll, describe, expect, it } from 'vitest';
import { initLang } from '../shell/lang';
import type { AppState } from '../state/core/records';
import { baseTree, bucket, project, task } from '../state/domain/shared/testTree';
import { openCounts, personalIntakeCount } from '../state/domain/projects/projectState';
import { areaMenuEntries, type AreaMenuHooks } from './SidebarAreas';
import { personalAreaCount } from './areaCounts';
import { statsTip } from './Sidebar';
import { parseStats } from './rowStats';
import { registerLayoutMessages } from './messages';

registerLayoutMessages();
beforeAll(() => initLang(['de']));

function hooks(windows: boolean, dialogs: string[]): AreaMenuHooks & { opened: string[]; went: unknown[] } {
  const opened: string[] = [];
  const went: unknown[] = [];
  return {
    opened,
    went,
    canOpenWindows: windows,
    hasDialog: (type) => dialogs.includes(type),
    openWindow: (scope) => opened.push(`window:${scope}`),
    openDialog: (request) => opened.push(`dialog:${request.type}`),
    navigate: ((route: unknown) => void went.push(route)) as AreaMenuHooks['navigate'],
  };
}

const labels = (entries: ReturnType<typeof areaMenuEntries>) => entries.filter((e): e is Exclude<typeof e, false | null | undefined | 'divider'> => !!e && e !== 'divider').map((e) => e.label);

describe('the area rows’ menus', () => {
  it.each([
    ['personal', false, [], []],
    ['personal', true, ['personal-setup'], ['In eigenem Fenster öffnen', 'Meine Einstellungen']],
    ['company', false, [], ['Vorlagen']],
    ['company', true, ['company-setup'], ['In eigenem Fenster öffnen', 'Unternehmenseinstellungen', 'Vorlagen']],
    // The other area's dialog does not bring in this one's settings.
    ['company', false, ['personal-setup'], ['Vorlagen']],
  ] as const)('%s with windows %s and dialogs %j: %j', (scope, windows, dialogs, expected) => {
    expect(labels(areaMenuEntries(scope, hooks(windows, [...dialogs])))).toEqual(expected);
  });

  it('each entry reaches its target', () => {
    const h = hooks(true, ['company-setup']);
    for (const e of areaMenuEntries('company', h)) if (e && e !== 'divider' && 'onSelect' in e) e.onSelect?.();
    expect(h.opened).toEqual(['window:company', 'dialog:company-setup']);
    expect(h.went).toEqual([{ scope: 'company', projectId: null, tab: 'templates' }]);
  });
});

function busyTree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Neubau'), project('p2', 'Halle'), project('old', 'Altbau', { archived: true })];
  s.buckets = ['p1', 'p2', 'old'].map((p) => bucket(`b-${p}`, p, 'Zu erledigen', 'open', 0, { isDefault: true }));
  s.tasks = [
    task('t1', 'p1', 'b-p1', 0, { assigneeIds: ['u1'] }),
    task('t2', 'p1', 'b-p1', 1, { assigneeIds: ['u1'] }),
    task('t3', 'p2', 'b-p2', 0, { assigneeIds: ['u1'] }),
    task('t4', 'old', 'b-old', 0, { assigneeIds: ['u1'] }),
  ];
  return s;
}

describe('my area’s count', () => {
  it('is what is left to sort by default, with its own words', () => {
    const s = busyTree();
    expect(personalAreaCount(s)).toEqual({ count: personalIntakeCount(s), label: 'shell.intakeCount', tip: 'mailview.countIntakeTip' });
  });

  it('counts the open work of every project that is not archived when I count all, explained by my event mode', () => {
    const s = busyTree();
    s.personalSetup = { u1: { areaCount: 'all', eventCount: 'eve' } } as AppState['personalSetup'];
    const expected = openCounts(s, 'p1', 'personal').total + openCounts(s, 'p2', 'personal').total;
    expect(expected).toBe(3);
    expect(personalAreaCount(s)).toEqual({ count: 3, label: 'shell.openTasksAndUnhandledEmails', tip: 'shell.openCountExplainedEve' });
  });
});

describe('the tooltip of a project row', () => {
  it('names each value that is there, the waiting count under the company’s word, and explains the open total', () => {
    const tip = statsTip(parseStats(['3', '2', '1', '0', '2', 'now', '1', '4', '25', '', '', 'Rückfrage'].join('|')));
    expect(tip.split('\n')).toEqual([
      '1 von 4 Aufgaben erledigt',
      '2 offene Aufgaben',
      '1 unbearbeitete Mail',
      'Die Zahl zählt offene Aufgaben, unbearbeitete Mails und Termine, die noch nicht vorbei sind.',
      'Rückfrage: 2',
    ]);
  });
});
