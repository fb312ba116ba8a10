// @vitest-environment jsdom
import '../../kit/testing/dom';
import { beforeAll, describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { registerPart } from '../../layout/frame';
import { registerAccessMessages } from '../../access/messages';
import { setLanguage } from '../../shell/lang';
import { emptyState, type AppState, type Person } from '../../state/core/records';
import { TeamSummaryLine } from './TeamSection';

beforeAll(() => {
  registerAccessMessages();
  registerPart('prereq-list', () => import('../../access/PrereqPart'));
});

/** Me and Ada own the team "Büro", Bo is a member; all three joined the setup. */
function team(): AppState {
  const s = emptyState();
  s.signedIn = true;
  s.me = 'p-me';
  const person = (id: string, name: string, roles: string[]) => ({ id, name, email: `${name.toLowerCase()}@firma.de`, graph: { id: `aad-${id}` }, msRoles: roles }) as unknown as Person;
  s.people = [person('p-me', 'Ich', ['team-owner']), person('p-ada', 'Ada', ['team-owner']), person('p-bo', 'Bo', ['team-member'])];
  s.setup = { teamId: 't1' };
  const seen = new Date().toISOString();
  const devices = { pc: { seen, synced: true } };
  s.graph = {
    account: { userId: 'aad-p-me' },
    joinedTeams: [{ id: 't1', name: 'Büro', driveUrl: '', driveName: '' }] as never,
    teamRolesAt: seen,
    joined: { ids: ['aad-p-ada', 'aad-p-bo'], at: seen },
    personen: { people: { 'aad-p-ada': { devices }, 'aad-p-bo': { devices } } },
  };
  return s;
}

const summary = () => document.querySelector('[data-team-summary]')?.textContent ?? null;

describe('the team summary line', () => {
  it.each<[string, 'de' | 'en', (s: AppState) => void, string | null]>([
    ['all in', 'en', () => {}, 'Büro · 2 owners · all colleagues in'],
    ['all in, German', 'de', () => {}, 'Büro · 2 Besitzer · alle Kollegen drin'],
    ['one owner', 'en', (s) => void (s.people[1].msRoles = ['team-member']), 'Büro · 1 owner · 1 issue'],
    ['roles unknown', 'de', (s) => void delete s.graph!.teamRolesAt, 'Büro · Mitglieder unbekannt · 1 Abweichung'],
    ['one owner and a colleague outside', 'de', (s) => {
      s.people[1].msRoles = ['team-member'];
      s.people[2].msRoles = [];
    }, 'Büro · 1 Besitzer · 2 Abweichungen'],
    ['a setup without team', 'en', (s) => void (s.setup!.teamSource = 'none'), null],
    ['no team name but the user outside the team', 'en', (s) => void (s.graph!.joinedTeams = []), '2 owners · 1 issue'],
    ['neither a team name nor an item', 'en', (s) => void delete s.graph!.joinedTeams, null],
  ])('%s', async (_l, lang, make, want) => {
    await setLanguage(lang);
    const s = team();
    make(s);
    render(<TeamSummaryLine s={s} />);
    expect(summary()).toBe(want);
  });

  it('opens the list of the team issues with their ways out', async () => {
    await setLanguage('en');
    const s = team();
    s.people[2].msRoles = [];
    render(<TeamSummaryLine s={s} />);
    const line = screen.getByRole('button', { name: 'Büro · 2 owners · 1 issue' });
    expect(line.getAttribute('aria-expanded')).toBe('false');
    await userEvent.click(line);
    // The list is a frame part loaded on first use, which takes its time on a busy machine.
    expect(await screen.findByText('Bo is not in the company team', {}, { timeout: 10000 })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add' })).toBeTruthy();
    expect(line.getAttribute('aria-expanded')).toBe('true');
  });
});
