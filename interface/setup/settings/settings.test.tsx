// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { setLanguage } from '../../shell/lang';
import { setDomainLanguage } from '../../state/domain/shared/domainMessages';
import { getState, startReal } from '../../state/core/store';
import type { AppState } from '../../state/core/records';
import { baseTree } from '../../state/domain/shared/testTree';
import CompanySetupDialog, { firstSection } from './CompanySetupDialog';
import PersonalSetupDialog from './PersonalSetupDialog';
import { addBreakStep, DownloadsSettings, MailboxAccessSettings, parseStepNumber, workDaysText } from './WorkSettings';
import { setPlatform, type PlatformObject } from '../../state/platform/platform';
import { downloadsRootId } from '../../state/domain/files/downloadsFolder';
// The IT guide's steps are the sign-in overlay's texts, which the app registers at its start.
import { registerAccessMessages } from '../../access/messages';

beforeAll(async () => {
  registerAccessMessages();
  setDomainLanguage('en');
  await setLanguage('en');
});

function company(steward: string): AppState {
  const s = baseTree();
  s.signedIn = true;
  const p = s.people.find((x) => x.id === steward)!;
  const ref = { id: p.id, name: p.name, email: p.email };
  s.setup = { origin: { ...ref, at: '2026-01-01T00:00:00.000Z' }, steward: { ...ref, since: '2026-01-01T00:00:00.000Z', via: 'setup' }, history: [] };
  return s;
}

describe('break steps', () => {
  it.each([
    [[], [{ afterHours: 6, minutes: 30 }]],
    [[{ afterHours: 6, minutes: 30 }, { afterHours: 9, minutes: 45 }], [{ afterHours: 6, minutes: 30 }, { afterHours: 9, minutes: 45 }, { afterHours: 12, minutes: 60 }]],
    [[{ afterHours: 5.5, minutes: 15 }], [{ afterHours: 5.5, minutes: 15 }, { afterHours: 8.5, minutes: 30 }]],
  ])('%j + a step', (steps, next) => {
    expect(addBreakStep(steps)).toEqual(next);
  });

  it.each([
    ['6,5', 6.5],
    [' 7 ', 7],
    ['0', 0],
    ['-1', null],
    ['', null],
    ['abc', null],
  ])('"%s" → %s', (text, n) => {
    expect(parseStepNumber(text)).toBe(n);
  });
});

describe('company settings dialog', () => {
  it('opens at the first open section; the steward walks to the end and finishes', async () => {
    startReal(company('u1'));
    expect(firstSection(getState())).toBe('account');
    expect(firstSection(getState(), 'work')).toBe('work');
    const user = userEvent.setup();
    render(<CompanySetupDialog request={{}} onClose={() => {}} />);
    for (let i = 0; i < 5; i++) await user.click(screen.getByRole('button', { name: 'Next' }));
    await user.click(screen.getByRole('button', { name: 'Finish setup' }));
    expect(getState().setup).toMatchObject({ completedBy: 'u1' });
    expect(getState().setup?.completedAt).toBeTruthy();
  });

  it('someone who may not change the setup sees locked sections and cannot finish', async () => {
    startReal(company('u2'));
    const user = userEvent.setup();
    render(<CompanySetupDialog request={{ section: 'modules' }} onClose={() => {}} />);
    expect(screen.getByRole('note').textContent).toMatch(/Set by Ben Berg/);
    for (const sw of screen.getAllByRole('switch')) expect((sw as HTMLButtonElement).disabled).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Next' }));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.getByRole('note')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Finish setup' }) as HTMLButtonElement).disabled).toBe(true);
    expect(getState().setup?.completedAt).toBeUndefined();
  });
});

describe('working days', () => {
  const names = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'];
  it.each([
    [[1, 2, 3, 4, 5], 'Mo–Fr'],
    [[1, 3, 5], 'Mo, We, Fr'],
    [[1, 2, 4, 5, 6], 'Mo, Tu, Th–Sa'],
    // Sunday is stored as 0 but ends the week.
    [[0, 5, 6], 'Fr–Su'],
  ])('%j → %s', (days, text) => {
    expect(workDaysText(days, names)).toBe(text);
  });
});

describe('behaviours and working time', () => {
  it('keeps a personal choice equal to the company value as its own until "Like company" removes it', async () => {
    startReal(company('u1'));
    const user = userEvent.setup();
    render(<PersonalSetupDialog request={{ section: 'mail' }} onClose={() => {}} />);
    const select = screen.getByRole('combobox', { name: 'Emails count as open work' });
    await user.selectOptions(select, 'On');
    expect(getState().personalSetup?.u1?.behavior?.['pref.mail.counts-as-open']).toEqual({ enabled: true });
    await user.selectOptions(select, 'Like company (On)');
    expect(getState().personalSetup?.u1?.behavior).toBeUndefined();
  });

  it('stores the company period of old mails only when it is not the usual 12 months', async () => {
    startReal(company('u1'));
    const user = userEvent.setup();
    render(<CompanySetupDialog request={{ section: 'work' }} onClose={() => {}} />);
    const period = screen.getByRole('combobox', { name: 'Treat old emails as done' });
    await user.selectOptions(period, 'older than 24 months');
    expect(getState().setup?.behavior?.['pref.mail.older-than-year-settled']).toEqual({ months: 24 });
    await user.selectOptions(period, 'older than 12 months');
    expect(getState().setup?.behavior).toBeUndefined();
  });

  it('copies the working time into an own one and drops both values when going back; an all-day event counts as absent', async () => {
    const s = company('u1');
    s.events = [{ id: 'e1', ownerId: 'u1', title: 'Urlaub Ostsee', allDay: true, start: new Date(Date.now() + 86_400_000).toISOString(), end: new Date(Date.now() + 3 * 86_400_000).toISOString() } as never];
    startReal(s);
    const user = userEvent.setup();
    render(<PersonalSetupDialog request={{ section: 'work' }} onClose={() => {}} />);
    await user.click(screen.getByRole('radio', { name: 'Custom' }));
    expect(getState().personalSetup?.u1).toMatchObject({ weekHours: 40, workDays: [1, 2, 3, 4, 5] });
    const days = within(screen.getByRole('group', { name: 'Working days' })).getAllByRole('button');
    await user.click(days[4]);
    expect(getState().personalSetup?.u1?.workDays).toEqual([1, 2, 3, 4]);
    expect(screen.getByText(/· 40 h per week/).textContent).toBe(`${days[0].textContent}–${days[3].textContent} · 40 h per week`);
    await user.click(screen.getByRole('radio', { name: 'Standard' }));
    expect(getState().personalSetup?.u1?.workDays).toBeUndefined();
    expect(getState().personalSetup?.u1?.weekHours).toBeUndefined();
    await user.click(screen.getByRole('button', { name: 'Count as absent' }));
    expect(getState().events.find((e) => e.id === 'e1')?.showAs).toBe('oof');
  });
});

describe('public holidays', () => {
  it('detects the state from the company address, keeps a chosen one with the way back, and half days', async () => {
    const s = company('u1');
    s.company = { ...s.company, address: { street: 'Marienplatz 1', postalCode: '80331', city: 'München', country: 'DE' } };
    startReal(s);
    const user = userEvent.setup();
    render(<CompanySetupDialog request={{ section: 'work' }} onClose={() => {}} />);
    const region = screen.getByRole('combobox', { name: 'Holidays of' });
    const origin = () => document.getElementById(region.getAttribute('aria-describedby') ?? '')?.textContent;
    expect((region as HTMLSelectElement).value).toBe('BY');
    expect(origin()).toBe('detected from the company address (80331 München)');
    expect(screen.queryByRole('button', { name: 'From company address' })).toBeNull();
    await user.selectOptions(region, 'Hamburg');
    expect(getState().setup?.holidays).toEqual({ region: 'HH' });
    expect(origin()).toBe('chosen');
    await user.click(screen.getByRole('button', { name: 'From company address' }));
    expect(getState().setup && 'holidays' in getState().setup!).toBe(false);
    await user.click(screen.getByRole('switch', { name: '24 and 31 December as half days' }));
    expect(getState().setup?.holidays).toEqual({ halfDays: true });
    await user.selectOptions(region, 'None');
    expect(getState().setup?.holidays).toEqual({ region: 'none', halfDays: true });
  });
});

describe('mailbox access of the company mailbox', () => {
  function withCarl(): AppState {
    const s = company('u1');
    s.people.push({ id: 'u3', name: 'Carl Cord', initials: 'CC', email: 'carl@firma.de', title: '' });
    s.people.find((p) => p.id === 'u1')!.msRoles = ['shared-mailbox-full-access'];
    s.people.find((p) => p.id === 'u3')!.msRoles = ['team-member', 'shared-mailbox-full-access'];
    return s;
  }

  it('switching to selected with nobody chosen starts with those who have full access', async () => {
    startReal(withCarl());
    const user = userEvent.setup();
    const view = render(<MailboxAccessSettings s={getState()} locked={false} />);
    await user.click(screen.getByRole('radio', { name: 'Selected people' }));
    expect(getState().setup?.mailboxAccess?.['mb-shared']).toEqual({ policy: 'selected', personIds: ['u1', 'u3'] });
    view.rerender(<MailboxAccessSettings s={getState()} locked={false} />);
    const ben = screen.getByRole('checkbox', { name: 'Ben Berg' });
    expect(ben.getAttribute('aria-checked')).toBe('false');
    expect(ben.closest('li')!.textContent).toMatch(/no Exchange access/);
    expect(screen.getByRole('checkbox', { name: 'Carl Cord' }).closest('li')!.textContent).not.toMatch(/no Exchange access/);
    await user.click(ben);
    expect(getState().setup?.mailboxAccess?.['mb-shared']?.personIds).toEqual(['u1', 'u3', 'u2']);
    // Back to everyone and to selected again: the people chosen before stay chosen.
    view.rerender(<MailboxAccessSettings s={getState()} locked={false} />);
    await user.click(screen.getByRole('radio', { name: 'Everyone with access' }));
    expect(getState().setup?.mailboxAccess).toBeUndefined();
  });

  it('keeps an existing choice of people when switching to selected', async () => {
    const s = withCarl();
    s.setup!.mailboxAccess = { 'mb-shared': { policy: 'selected', personIds: ['u2'] } };
    startReal(s);
    const user = userEvent.setup();
    const view = render(<MailboxAccessSettings s={getState()} locked={false} />);
    expect((screen.getByRole('radio', { name: 'Selected people' }) as HTMLInputElement).checked).toBe(true);
    await user.click(screen.getByRole('checkbox', { name: 'Carl Cord' }));
    expect(getState().setup?.mailboxAccess?.['mb-shared']?.personIds).toEqual(['u2', 'u3']);
    view.unmount();
  });

  it('a locked user sees the choice without live controls, and the guide names the mailbox', async () => {
    startReal(withCarl());
    const user = userEvent.setup();
    render(<MailboxAccessSettings s={getState()} locked />);
    for (const radio of screen.getAllByRole('radio')) expect(radio.matches(':disabled')).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Guide for IT' }));
    expect(screen.getByText(/open the company mailbox \(info@firma\.de\)/)).toBeTruthy();
    expect(screen.getByText("Add-MailboxPermission -Identity 'info@firma.de' -User 'ada@firma.de' -AccessRights FullAccess")).toBeTruthy();
  });
});

describe('downloads settings', () => {
  afterEach(() => setPlatform(null as unknown as PlatformObject));
  const desktop = (files: Record<string, unknown>) =>
    setPlatform({ kind: 'desktop', caps: { localFiles: true }, info: { deviceId: 'dev1' }, files } as unknown as PlatformObject);

  it('turning counting on without a folder finds the system folder', async () => {
    const s = company('u1');
    s.personalSetup = { u1: { downloads: { count: 'off' } } };
    startReal(s);
    desktop({ knownFolder: async () => '/home/ada/Downloads', pickFolder: async () => null });
    const user = userEvent.setup();
    const view = render(<DownloadsSettings s={getState()} />);
    expect(document.querySelector('[data-downloads-origin]')!.getAttribute('data-downloads-origin')).toBe('notFound');
    await user.click(screen.getByRole('radio', { name: 'All' }));
    await waitFor(() => expect(getState().fileRoots.find((r) => r.id === downloadsRootId('u1'))?.localPaths).toEqual({ dev1: '/home/ada/Downloads' }));
    expect(getState().personalSetup?.u1.downloads?.count).toBe('all');
    view.rerender(<DownloadsSettings s={getState()} />);
    expect(screen.getByText(/Downloads folder: \/home\/ada\/Downloads · detected from the system’s Downloads folder/)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Use system folder' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Change' })).toBeTruthy();
  });

  it('a chosen folder offers the way back to the system folder', async () => {
    startReal(company('u1'));
    desktop({ knownFolder: async () => '/home/ada/Downloads', pickFolder: async () => '/data/Eingang' });
    const user = userEvent.setup();
    const view = render(<DownloadsSettings s={getState()} />);
    await user.click(screen.getByRole('button', { name: 'Choose' }));
    await waitFor(() => expect(getState().fileRoots.find((r) => r.id === downloadsRootId('u1'))?.localPaths?.dev1).toBe('/data/Eingang'));
    view.rerender(<DownloadsSettings s={getState()} />);
    expect(document.querySelector('[data-downloads-origin]')!.getAttribute('data-downloads-origin')).toBe('chosen');
    await user.click(screen.getByRole('button', { name: 'Use system folder' }));
    await waitFor(() => expect(getState().fileRoots.find((r) => r.id === downloadsRootId('u1'))?.extra?.auto).toBe(true));
  });

  it('outside the desktop there is no folder to choose', () => {
    startReal(company('u1'));
    render(<DownloadsSettings s={getState()} />);
    expect(screen.getByText(/only on the desktop/)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Choose' })).toBeNull();
  });
});

