import { beforeAll, describe, expect, it } from 'vitest';
import { initLang } from '../shell/lang';
import type { Route } from '../shell/navigation';
import type { MenuEntries, MenuEntry } from '../kit/menu';
import type { AppState } from '../state/core/records';
import { baseTree, project } from '../state/domain/shared/testTree';
import { registerLayoutMessages } from './messages';
import { registerKitMessages } from '../kit/messages';
import { registerFilesViewMessages } from '../files/view/messages';
import { registerProjectsMessages } from '../projects/messages';
import { pinChoice, togglePin } from './tabPins';
import { tabMenuEntries, tabPath, tabWebApp, type TabMenuHooks } from './tabMenu';
import { tabCountTips, tabCounts } from './tabCounts';

registerLayoutMessages();
registerKitMessages();
registerFilesViewMessages();
registerProjectsMessages();
beforeAll(() => initLang(['de']));

describe('pinning tabs to the phone’s bar', () => {
  it.each([
    ['a pinned tab leaves', ['mail', 'tasks'], 'tasks', ['mail']],
    ['another joins at the end', ['mail', 'tasks'], 'chat', ['mail', 'tasks', 'chat']],
    ['a fifth is refused and nothing is stored', ['mail', 'tasks', 'chat', 'calendar'], 'files', null],
    ['the last pin stays: an empty bar is not stored', ['mail'], 'mail', null],
  ] as const)('%s', (_what, pinned, tab, expected) => {
    expect(togglePin(pinned, tab)).toEqual(expected);
  });

  it.each([
    [['mail'], 'mail', { pin: false, allowed: false }],
    [['mail', 'tasks'], 'mail', { pin: false, allowed: true }],
    [['mail', 'tasks', 'chat', 'calendar'], 'files', { pin: true, allowed: false }],
    [['mail', 'tasks', 'chat'], 'files', { pin: true, allowed: true }],
  ] as const)('with %j, %s offers %j', (pinned, tab, expected) => {
    expect(pinChoice(pinned, tab)).toEqual(expected);
  });
});

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Neubau', { graph: { id: 'g1', extra: { planId: 'plan-7' } } as never })];
  s.channels = [{ id: 'ch1', kind: 'channel', projectId: 'p1', name: 'Neubau', memberIds: [] }];
  s.fileRoots = [
    { id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Neubau' },
    { id: 'root:personal:u1', kind: 'personal', ownerId: 'u1', label: 'Ada' },
  ];
  return s;
}

const project1: Route = { scope: 'personal', projectId: 'p1', tab: 'files', item: null };
const personal: Route = { scope: 'personal', projectId: null, tab: 'mail', item: null };

function hooks(web: boolean): TabMenuHooks & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    navigate: (tab) => calls.push(`go:${tab}`),
    togglePin: (tab) => calls.push(`pin:${tab}`),
    copyLink: (path) => calls.push(`copy:${path}`),
    hideTab: (tab, label) => calls.push(`hide:${tab}:${label}`),
    m365MenuItem: (app, url, label) => (web ? { label: label ?? app, hint: url, onSelect: () => calls.push(`web:${app}`) } : null),
  };
}

const shape = (entries: MenuEntries) =>
  entries.filter(Boolean).map((e) => (e === 'divider' ? '—' : `${(e as MenuEntry).label}${(e as MenuEntry).disabled ? ' (aus)' : ''}`));

describe('a tab’s menu', () => {
  it('on the phone with "more" tabs offers the pin; then the link, the web app and hiding', () => {
    const h = hooks(true);
    const entries = tabMenuEntries(tree(), { tab: 'tasks', label: 'Aufgaben', icon: null, route: project1, visible: ['files', 'tasks', 'chat'], pinned: ['files', 'tasks'] }, h);
    expect(shape(entries)).toEqual(['Öffnen', 'Aus Tab-Leiste lösen', 'Link kopieren', '—', 'In Planner öffnen', '—', 'Reiter ausblenden']);
    for (const e of entries) if (e && e !== 'divider') e.onSelect?.();
    expect(h.calls).toEqual(['go:tasks', 'pin:tasks', 'copy:/project/p1/tasks', 'web:planner', 'hide:tasks:Aufgaben']);
  });

  it.each([
    // The current tab does not open again; files can never be hidden.
    ['files', project1, ['files', 'mail'], true, ['Öffnen (aus)', 'Link kopieren', '—', 'In SharePoint öffnen']],
    // Without a Microsoft 365 entry from the shell nothing stands between link and hiding but one divider.
    ['mail', personal, ['mail', 'files'], false, ['Öffnen (aus)', 'Link kopieren', '—', 'Reiter ausblenden']],
    // The last visible tab but files cannot be hidden.
    ['calendar', personal, ['calendar'], false, ['Öffnen', 'Link kopieren', '—', 'Reiter ausblenden (aus)']],
  ] as const)('%s at %j with tabs %j', (tab, route, visible, web, expected) => {
    expect(shape(tabMenuEntries(tree(), { tab, label: tab, icon: null, route, visible, pinned: null }, hooks(web)))).toEqual(expected);
  });

  it('opens each tab in its own app: Outlook, the project’s plan and channel, my OneDrive, nothing for tasks outside a project', () => {
    const s = tree();
    expect(tabWebApp(s, 'calendar', personal)?.app).toBe('outlook');
    expect(tabWebApp(s, 'tasks', project1)?.url).toContain('plan-7');
    expect(tabWebApp(s, 'chat', project1)?.app).toBe('teams');
    expect(tabWebApp(s, 'files', personal)).toMatchObject({ app: 'onedrive', label: 'In OneDrive öffnen' });
    expect(tabWebApp(s, 'tasks', personal)).toBeNull();
    expect(tabWebApp(s, 'chat', { scope: 'personal', projectId: null })).toBeNull();
    expect(tabPath({ scope: 'company', projectId: null }, 'mail')).toBe('/company/mail');
  });
});

describe('the tabs’ counts', () => {
  it('on the company’s own place count only mail', () => {
    expect(Object.keys(tabCounts(tree(), { scope: 'company', projectId: null }))).toEqual(['mail']);
    expect(Object.keys(tabCounts(tree(), { scope: 'personal', projectId: 'p1' })).sort()).toEqual(['calendar', 'mail', 'tasks']);
  });

  it.each([
    [{ scope: 'personal', projectId: 'p1' }, 'now', false, { mail: 'tabcount.mailProject', calendar: 'tabcount.calendarProjectNow', tasks: 'tabcount.tasksProject' }],
    [{ scope: 'personal', projectId: null }, 'eve', false, { mail: 'mailview.inboxUnreadTip', calendar: 'tabcount.calendarEve', tasks: 'tabcount.tasks' }],
    [{ scope: 'personal', projectId: null }, 'day', true, { mail: 'mailview.inboxCountTip', calendar: 'tabcount.calendar', tasks: 'tabcount.tasks' }],
  ] as const)('at %j with events counted %s and assigned mail hidden %s are explained by %j', (place, eventCount, hideAssigned, expected) => {
    const s = tree();
    s.personalSetup = { u1: { eventCount, behavior: { 'pref.inbox.hide-assigned': { enabled: hideAssigned } } } } as AppState['personalSetup'];
    expect(tabCountTips(s, place)).toEqual(expected);
  });
});
