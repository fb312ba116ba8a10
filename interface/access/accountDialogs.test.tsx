// @vitest-environment jsdom
import '../kit/testing/dom';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { closeDialog, useOpenDialog } from '../layout/frame';
import userEvent from '@testing-library/user-event';
import { setLanguage } from '../shell/lang';
import { AccountRestoreDialog, AccountSwitchDialog, SignOutDialog } from './AccountDialogs';
import { registerAccessMessages } from './messages';
import { accountDecisions } from './register';
import { signOutWith, type SignOutDeps } from './signOut';

beforeAll(async () => {
  registerAccessMessages();
  await setLanguage('en');
});

describe('sign-out dialog', () => {
  it('with 2 pending for a@example.org says they are backed up, and warns that wiping loses them', () => {
    render(<SignOutDialog request={{ type: 'sign-out', email: 'a@example.org', pending: 2 }} onClose={() => {}} />);
    expect(screen.getByText('2 changes haven’t been transferred yet. They’re backed up and offered again the next time a@example.org signs in.')).toBeTruthy();
    expect(screen.getByText(/2 changes that haven’t been transferred will be lost\./)).toBeTruthy();
  });

  it('with nothing pending shows neither the pending line nor the loss warning', () => {
    const { container } = render(<SignOutDialog request={{ type: 'sign-out', email: 'a@example.org', pending: 0 }} onClose={() => {}} />);
    expect(container.querySelector('[data-pending]')).toBeNull();
    expect(screen.queryByText(/will be lost/)).toBeNull();
  });
});

type Case = { name: string; dialog: 'switch' | 'restore' | 'signout'; press: string | 'Escape'; want: unknown };

describe('each dialog answers once, closing gives the safe answer', () => {
  const cases: Case[] = [
    { name: 'switch: stay', dialog: 'switch', press: 'Stay with old@example.org', want: 'stay' },
    { name: 'switch: start fresh', dialog: 'switch', press: 'Start fresh with new@example.org', want: 'switch' },
    { name: 'switch: closing stays', dialog: 'switch', press: 'Escape', want: 'stay' },
    { name: 'restore: restore', dialog: 'restore', press: 'Restore and transfer', want: 'restore' },
    { name: 'restore: a pressed Start fresh drops the parked changes', dialog: 'restore', press: 'Start fresh', want: 'fresh' },
    { name: 'restore: closing keeps them parked', dialog: 'restore', press: 'Escape', want: null },
    { name: 'sign-out: keep', dialog: 'signout', press: 'Sign out', want: 'keep' },
    { name: 'sign-out: wipe', dialog: 'signout', press: 'Sign out and delete data', want: 'wipe' },
    { name: 'sign-out: cancel', dialog: 'signout', press: 'Cancel', want: null },
    { name: 'sign-out: closing cancels', dialog: 'signout', press: 'Escape', want: null },
  ];
  it.each(cases)('$name', async ({ dialog, press, want }) => {
    const user = userEvent.setup({ delay: null });
    const resolve = vi.fn();
    const onClose = vi.fn();
    if (dialog === 'switch') render(<AccountSwitchDialog request={{ type: 'account-switch', from: 'old@example.org', to: 'new@example.org', pending: 3, resolve }} onClose={onClose} />);
    else if (dialog === 'restore') render(<AccountRestoreDialog request={{ type: 'account-restore', email: 'a@example.org', at: '2026-03-01T10:00:00Z', pending: 1, resolve }} onClose={onClose} />);
    else render(<SignOutDialog request={{ type: 'sign-out', email: 'a@example.org', pending: 1, resolve }} onClose={onClose} />);
    if (press === 'Escape') await user.keyboard('{Escape}');
    else await user.click(screen.getByRole('button', { name: press }));
    expect(resolve.mock.calls).toEqual([[want]]);
    expect(onClose).toHaveBeenCalled();
  });
});

describe('signOut', () => {
  function deps(over: Partial<SignOutDeps> & { account?: unknown; pending?: number; answer?: 'keep' | 'wipe' | null } = {}) {
    const calls: string[] = [];
    const d: SignOutDeps = {
      mode: () => 'real',
      engine: () => ({
        status: () => ({ account: over.account === undefined ? { email: 'a@example.org' } : over.account, pending: over.pending ?? 2 }),
        flush: async () => void calls.push('flush'),
        logout: async (o) => void calls.push(`logout wipe=${o?.wipe}`),
      }),
      mutate: (label) => void calls.push(`mutate ${label}`),
      ask: async (r) => (calls.push(`ask ${r.email} ${r.pending}`), over.answer === undefined ? 'keep' : over.answer),
      resetSignedOut: async () => void calls.push('reset'),
      ...over,
    };
    return { d, calls };
  }
  it.each([
    { name: 'sample data: only marked signed out, no dialog', over: { mode: () => 'demo' as const }, want: ['mutate Sign out'] },
    { name: 'local start without an account', over: { account: null }, want: ['mutate Sign out'] },
    { name: 'keep', over: { answer: 'keep' as const }, want: ['flush', 'ask a@example.org 2', 'logout wipe=false', 'reset'] },
    { name: 'wipe', over: { answer: 'wipe' as const }, want: ['flush', 'ask a@example.org 2', 'logout wipe=true', 'reset'] },
    { name: 'cancel leaves everything (the flush has run)', over: { answer: null }, want: ['flush', 'ask a@example.org 2'] },
  ])('$name', async ({ over, want }) => {
    const { d, calls } = deps(over);
    await signOutWith(d);
    expect(calls).toEqual(want);
  });
});

describe('the sync engine’s account questions open the dialogs', () => {
  /** What the frame's dialog host does for these two types. */
  function Host() {
    const request = useOpenDialog() as never as { type: string } | null;
    if (request?.type === 'account-switch') return <AccountSwitchDialog request={request as never} onClose={closeDialog} />;
    if (request?.type === 'account-restore') return <AccountRestoreDialog request={request as never} onClose={closeDialog} />;
    return null;
  }

  it.each([
    { name: 'switching', ask: 'switch' as const, press: 'Start fresh with ben@contoso.example', want: 'switch' },
    { name: 'closing the switch question stays', ask: 'switch' as const, press: 'Escape', want: 'stay' },
    { name: 'restoring', ask: 'restore' as const, press: 'Restore and transfer', want: 'restore' },
    { name: 'closing the restore question decides nothing', ask: 'restore' as const, press: 'Escape', want: null },
  ])('$name', async ({ ask, press, want }) => {
    const user = userEvent.setup({ delay: null });
    render(<Host />);
    const d = accountDecisions();
    let answer: Promise<unknown>;
    act(() => {
      answer = ask === 'switch'
        ? d.decideSwitch({ from: 'anna@contoso.example', to: 'ben@contoso.example', pending: 3 })
        : d.decideRestore({ email: 'anna@contoso.example', at: '2026-03-01T10:00:00Z', pending: 3 });
    });
    expect(await screen.findByText(/3 changes/)).toBeTruthy();
    if (press === 'Escape') await user.keyboard('{Escape}');
    else await user.click(screen.getByRole('button', { name: press }));
    await expect(answer!).resolves.toBe(want);
    expect(document.querySelector(`[data-dialog="account-${ask}"]`)).toBeNull();
  });
});
