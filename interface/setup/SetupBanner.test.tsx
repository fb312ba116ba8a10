// @vitest-environment jsdom
import '../kit/testing/dom';
import { beforeAll, describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { setLanguage } from '../shell/lang';
import { setDomainLanguage } from '../state/domain/shared/domainMessages';
import { getState, startReal } from '../state/core/store';
import type { AppState } from '../state/core/records';
import { baseTree } from '../state/domain/shared/testTree';
import { registerSetupMessages } from './messages';
import { registerAccessMessages } from '../access/messages';
import SetupBanner, { setupBannerOf } from './SetupBanner';

beforeAll(async () => {
  registerSetupMessages();
  registerAccessMessages();
  setDomainLanguage('en');
  await setLanguage('en');
});

const RIVAL = { anchor: 'd1/i1', company: 'Contoso Bau', by: 'Ben Keller', at: '2026-05-01T08:00:00.000Z' };
const PROPOSAL = (itemId: string, name: string) => ({ itemId, by: { name }, values: { currency: 'CHF' }, labels: ['Currency'] });

function tree(change: (s: AppState) => void = () => {}): AppState {
  const s = baseTree();
  s.signedIn = true;
  change(s);
  return s;
}

describe('the setup banner', () => {
  it.each([
    ['nothing to say', tree(), null],
    ['waiting for the company setup', tree((s) => void (s.personalSetup = { [s.me]: { waitingSince: '2026-05-01T08:00:00.000Z' } })), 'waiting'],
    ['a second setup', tree((s) => void (s.graph = { rivalSetup: RIVAL })), 'rival'],
    ['a proposal', tree((s) => void (s.graph = { proposals: [PROPOSAL('ben@x', 'Ben')] })), 'proposal'],
    [
      'a found setup for someone waiting comes before a second setup and the wait',
      tree((s) => {
        s.personalSetup = { [s.me]: { waitingSince: '2026-05-01T08:00:00.000Z' } };
        s.graph = { docs: { setup: true }, rivalSetup: RIVAL };
      }),
      'join',
    ],
  ])('%s', (_name, s, kind) => {
    expect(setupBannerOf(s, new Set())?.kind ?? null).toBe(kind);
  });

  it('names the second setup, keeps mine without asking again, and hides a proposal for now with Later', async () => {
    startReal(tree((s) => void (s.graph = { rivalSetup: RIVAL, proposals: [PROPOSAL('ben@x', 'Ben'), PROPOSAL('cara@x', 'Cara')] })));
    const user = userEvent.setup();
    render(<SetupBanner />);
    expect(screen.getByRole('status').textContent).toContain('There’s a second drov:anta setup: Contoso Bau by Ben Keller');
    await user.click(screen.getByRole('button', { name: 'Keep mine' }));
    expect(getState().personalSetup?.[getState().me]?.keptSetups).toEqual([RIVAL.at]);
    expect(screen.getByRole('status').textContent).toContain('Ben suggests 1 change: Currency');
    await user.click(screen.getByRole('button', { name: 'Later' }));
    expect(screen.getByRole('status').textContent).toContain('Cara suggests 1 change: Currency');
  });

  it('Compare opens the join dialog, under which the banner steps aside', async () => {
    startReal(tree((s) => void (s.graph = { rivalSetup: { ...RIVAL, at: '2026-06-01T08:00:00.000Z' } })));
    const user = userEvent.setup();
    render(<SetupBanner />);
    await user.click(screen.getByRole('button', { name: 'Compare' }));
    expect(screen.queryByRole('status')).toBeNull();
  });
});
