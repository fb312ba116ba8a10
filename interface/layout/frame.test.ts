// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { baseTree, project } from '../state/domain/shared/testTree';
import type { AppState } from '../state/core/records';
import { isAllowedExternal } from '../shell/external';
import { globalKeyAction } from './keys';
import { groupOpen, nextEventText, projectGroups } from './projectList';
import { setFormatLocale } from '../state/core/format';
import { pinnedTabs } from './tabPins';

const TEXTS = { pinned: 'Pinned', archive: 'Archive', planned: 'Upcoming', nothingOpen: 'Nothing open', others: 'Other projects' };

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('b', 'Bridge'), project('a', 'Airport'), project('x', 'Old depot', { archived: true }), project('c', 'Canal')];
  s.personalSetup = { ...(s.personalSetup ?? {}), [s.me]: { ...(s.personalSetup?.[s.me] ?? {}), pinnedProjects: ['c', 'x'] } };
  return s;
}

const shape = (groups: ReturnType<typeof projectGroups>) => groups.map((g) => [g.key, g.projects.map((p) => p.id)]);

describe('project groups of the sidebar', () => {
  it('puts existing, not archived pins first and keeps them out of the other groups', () => {
    const groups = projectGroups(tree(), 'company', null, TEXTS);
    expect(shape(groups)).toEqual([
      ['pinned', ['c']],
      ['active', ['a', 'b']],
      ['archived', ['x']],
    ]);
    expect(groups[1].head).toBeNull();
  });

  it('filters every group by the query and keeps the headless group even when empty', () => {
    expect(shape(projectGroups(tree(), 'company', 'brid', TEXTS))).toEqual([['active', ['b']]]);
    expect(shape(projectGroups(tree(), 'company', 'zzz', TEXTS))).toEqual([['active', []]]);
  });

  it('shows archived projects in the personal list only while searching, under the others', () => {
    const quiet = shape(projectGroups(tree(), 'personal', null, TEXTS)).flatMap(([, ids]) => ids as string[]);
    expect(quiet).not.toContain('x');
    const searching = projectGroups(tree(), 'personal', 'depot', TEXTS);
    expect(shape(searching)).toEqual([
      ['active', []],
      ['others', ['x']],
    ]);
  });

  it.each([
    ['pinned', {}, false, true],
    ['planned', {}, false, true],
    ['done', {}, false, false],
    ['archived', { archived: true }, false, true],
    ['pinned', { pinned: false }, false, false],
    ['done', { done: false }, true, true],
    ['active', { active: false }, false, true],
  ] as const)('group %s with stored %j, searching %s, is open: %s', (key, stored, searching, open) => {
    expect(groupOpen(key, stored, searching)).toBe(open);
  });
});

describe('window keys', () => {
  let field: HTMLInputElement;
  beforeEach(() => {
    document.body.innerHTML = '<input id="f"><div id="d"></div>';
    field = document.getElementById('f') as HTMLInputElement;
  });
  const key = (k: string, extra: Partial<KeyboardEvent> = {}, target: EventTarget | null = document.getElementById('d')) =>
    globalKeyAction({ key: k, ctrlKey: true, metaKey: false, shiftKey: false, altKey: false, target, ...extra });

  it('undo on Mod Z, redo on Mod Y and Mod Shift Z, nothing inside a text field or with Alt', () => {
    expect(key('z')).toBe('undo');
    expect(key('Z', { shiftKey: true })).toBe('redo');
    expect(key('y')).toBe('redo');
    expect(key('z', { ctrlKey: false, metaKey: true })).toBe('undo');
    expect(key('z', {}, field)).toBeNull();
    expect(key('z', { altKey: true })).toBeNull();
    expect(key('z', { ctrlKey: false })).toBeNull();
  });
});

describe('external links', () => {
  it.each([
    ['https://example.com/a', true],
    ['mailto:a@b.de', true],
    ['  HTTP://example.com', true],
    ['ms-word:ofe|u|https://x', true],
    ['javascript:alert(1)', false],
    ['JavaScript:alert(1)', false],
    ['data:text/html,<script>1</script>', false],
    ['java\tscript:alert(1)', false],
    ['http://ex\u0000ample.com', false],
    ['/relative/path', false],
    ['file:///etc/passwd', false],
  ])('%s allowed: %s', (url, allowed) => {
    expect(isAllowedExternal(url)).toBe(allowed);
  });
});

describe('tabs of the narrow bar', () => {
  it.each([
    [['files', 'mail', 'tasks', 'chat', 'calendar'], 'personal', null, ['files', 'mail', 'tasks', 'chat', 'calendar'], []],
    [['files', 'mail', 'tasks', 'chat', 'calendar', 'notes'], 'personal', null, ['mail', 'tasks', 'chat', 'calendar'], ['files', 'notes']],
    [['files', 'mail', 'tasks', 'chat', 'calendar', 'notes'], 'personal', ['notes', 'files'], ['files', 'notes'], ['mail', 'tasks', 'chat', 'calendar']],
    [['files', 'mail', 'tasks', 'chat', 'calendar', 'notes'], 'personal', ['gone'], ['files', 'mail', 'tasks', 'chat'], ['calendar', 'notes']],
  ] as const)('%j in set %s with pins %j', (visible, set, stored, pinned, more) => {
    expect(pinnedTabs(visible, set, stored)).toEqual({ pinned, more });
  });
});

describe('title bar dragging', () => {
  it('starts the window drag only after the pointer moved with the button held; a second click maximizes instead', async () => {
    const { setPlatform } = await import('../state/platform/platform');
    const { titleBarMouseDown } = await import('./windowControls');
    const calls: string[] = [];
    const window_ = {
      isMaximized: async () => false, onResized: async () => () => {}, close: async () => {},
      minimize: async () => void calls.push('minimize'), toggleMaximize: async () => void calls.push('maximize'), startDragging: async () => void calls.push('drag'),
    };
    setPlatform({ window: window_ } as never);
    const bar = document.createElement('header');
    const button = document.createElement('button');
    bar.append(button);
    document.body.append(bar);
    const down = (detail: number, target: Element = bar) => titleBarMouseDown({ button: 0, detail, target, clientX: 100, clientY: 10 });
    const move = (x: number, buttons = 1) => window.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: 10, buttons }));

    down(1);
    move(102);
    expect(calls).toEqual([]);
    move(106);
    expect(calls).toEqual(['drag']);
    move(140);
    expect(calls).toEqual(['drag']);

    calls.length = 0;
    down(1);
    window.dispatchEvent(new MouseEvent('mouseup'));
    down(2);
    move(130);
    expect(calls).toEqual(['maximize']);

    calls.length = 0;
    down(1, button);
    move(150);
    expect(calls).toEqual([]);
    setPlatform(null as never);
  });
});

describe('next event on a project row', () => {
  // Wednesday, 4 March 2026, 10:00 local time.
  const NOW = new Date(2026, 2, 4, 10, 0).getTime();
  const at = (day: number, h = 0, m = 0) => new Date(2026, 2, day, h, m).toISOString();
  it.each([
    ['later today: the time', at(4, 14, 30), false, 'de', '14:30'],
    ['begun yesterday: the time', at(3, 9, 0), false, 'de', '09:00'],
    ['all day today: the short weekday', at(4), true, 'de', 'Mi'],
    ['within the week: weekday and time', at(6, 9, 5), false, 'de', 'Fr 09:05'],
    ['within the week, all day: the weekday', at(7), true, 'de', 'Samstag'],
    ['six days ahead is still within the week', at(10, 8, 0), false, 'de', 'Di 08:00'],
    ['a week ahead: the date', at(11, 8, 0), false, 'de', '11. März'],
    ['in English, within the week', at(6, 9, 5), false, 'en', 'Fri 9:05 AM'],
  ])('%s', (_what, start, allDay, lang, text) => {
    setFormatLocale(() => (lang === 'de' ? { lang: 'de', tag: 'de-DE' } : { lang: 'en', tag: 'en-US' }));
    expect(nextEventText(start, allDay as boolean, NOW).replace(/\u202f/g, ' ')).toBe(text);
  });
});
