// @vitest-environment jsdom
import '../../kit/testing/dom';
import { beforeAll, describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { setLanguage } from '../../shell/lang';
import { getState, startReal } from '../../state/core/store';
import type { AppState } from '../../state/core/records';
import { baseTree } from '../../state/domain/shared/testTree';
import CompanySetupDialog, { firstSection } from './CompanySetupDialog';
import { addBreakStep, parseStepNumber } from './WorkSettings';

beforeAll(() => setLanguage('en'));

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
