// @vitest-environment jsdom
// The about dialog's update part against the real update client and a stand-in of the host's
// update commands.
import '../../kit/testing/dom';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';

const frame = vi.hoisted(() => ({
  showToast: vi.fn((_text: string) => 1),
  openDialog: vi.fn(),
  askConfirm: vi.fn(async (_request: { title: string; lead?: string; confirm: string }) => true),
}));
vi.mock('../../layout/frame', () => frame);
vi.mock('../../kit/shellLinks', () => ({ mirrorSettled: () => Promise.resolve() }));

import { setLanguage } from '../../shell/lang';
import { recentLog } from '../../shell/applog';
import { desktopPlaceholder, setPlatform, type PlatformObject } from '../../state/platform/platform';
import { getUpdateState, resetUpdateStateForTests, setUpdateClient, setUpdateState } from '../../kit/updateState';
import * as client from '../../update/update';
import AboutDialog from './AboutDialog';
import { fakeUpdateHost as fakeHost, updateStatus as status } from '../../kit/testing/updateHost';

const previous = { version: '0.1.20', currentVersion: '0.1.21', notes: { de: '', en: '' } };
const toasts = () => frame.showToast.mock.calls.map((c) => c[0]);
const logged = (text: string) => recentLog().some((line) => line.includes(text));

beforeAll(async () => {
  await setLanguage('en');
});
beforeEach(() => {
  setPlatform(desktopPlaceholder());
  setUpdateClient(client);
  frame.showToast.mockClear();
  frame.askConfirm.mockClear();
});
afterEach(() => {
  cleanup();
  client.resetUpdateClientForTests();
  resetUpdateStateForTests();
  setPlatform(null as unknown as PlatformObject);
  delete (globalThis as { __drovantaShell?: unknown }).__drovantaShell;
});

describe('the about dialog’s update part', () => {
  it('reads the status when it opens, shows channel and skip, and switches the channel through the host', async () => {
    const host = fakeHost({
      update_status: () => status({ skip: '0.1.22' }),
      update_previous: () => null,
      update_set_channel: (args) => String(args.channel),
      update_check: () => null,
    });
    const user = userEvent.setup();
    render(<AboutDialog onClose={() => {}} />);
    const stable = await screen.findByRole('radio', { name: 'Stable' });
    expect(host.count('update_status')).toBe(1);
    expect(screen.getByText('Version 0.1.21')).toBeTruthy();
    expect((stable as HTMLInputElement).checked).toBe(true);
    expect(stable.getAttribute('aria-describedby') && document.getElementById(stable.getAttribute('aria-describedby')!)?.textContent).toBe('New versions only after a trial period');
    expect(screen.getByText('0.1.22 skipped')).toBeTruthy();
    await waitFor(() => expect(host.count('update_previous')).toBe(1));

    await user.click(screen.getByRole('radio', { name: 'Test' }));
    await waitFor(() => expect(toasts()).toContain('Update channel: Test'));
    expect(host.calls.find((c) => c.name === 'update_set_channel')?.args).toEqual({ channel: 'test' });
    expect(getUpdateState().channel).toBe('test');
    expect((screen.getByRole('radio', { name: 'Test' }) as HTMLInputElement).checked).toBe(true);
    // The new channel has a previous release of its own.
    await waitFor(() => expect(host.count('update_previous')).toBe(2));
  });

  it('keeps the channel and says so when the host refuses the change', async () => {
    fakeHost({
      update_status: () => status(),
      update_previous: () => null,
      update_set_channel: () => {
        throw 'Already checking for updates.';
      },
    });
    const user = userEvent.setup();
    render(<AboutDialog onClose={() => {}} />);
    await user.click(await screen.findByRole('radio', { name: 'Test' }));
    await waitFor(() => expect(toasts()).toEqual(['Update channel not changed']));
    expect(logged('Kanal nicht gesetzt: Already checking for updates.')).toBe(true);
    expect(getUpdateState().channel).toBe('stable');
    expect((screen.getByRole('radio', { name: 'Stable' }) as HTMLInputElement).checked).toBe(true);
  });

  it.each([
    ['confirmed and refused by the host', true, 1],
    ['not confirmed', false, 0],
  ])('the way back, %s', async (_name, confirmed, rollbacks) => {
    const host = fakeHost({
      update_status: () => status(),
      update_previous: () => previous,
      update_rollback: () => {
        throw 'No older version available.';
      },
    });
    frame.askConfirm.mockResolvedValueOnce(confirmed);
    const user = userEvent.setup();
    render(<AboutDialog onClose={() => {}} />);
    await user.click(await screen.findByRole('button', { name: 'Back to 0.1.20' }));
    expect(frame.askConfirm).toHaveBeenCalledWith(
      expect.objectContaining({ title: 'Back to 0.1.20?', lead: 'drov:anta Zivevuve backs up its data and restarts.', confirm: 'Back to 0.1.20' }),
    );
    await waitFor(() => expect(host.count('update_rollback')).toBe(rollbacks));
    if (confirmed) {
      await waitFor(() => expect(toasts()).toEqual(['Going back to the previous version didn’t work']));
      expect(logged('Rückweg fehlgeschlagen: No older version available.')).toBe(true);
      expect(getUpdateState()).toMatchObject({ phase: 'idle', error: 'No older version available.' });
    } else {
      expect(toasts()).toEqual([]);
    }
  });

  it('does not offer a previous release that cannot read this version’s state', async () => {
    const host = fakeHost({ update_status: () => status(), update_previous: () => ({ ...previous, stateVersions: [2] }) });
    render(<AboutDialog onClose={() => {}} />);
    await screen.findByRole('radio', { name: 'Stable' });
    await waitFor(() => expect(host.count('update_previous')).toBe(1));
    // The answer is weighed after the store is read, so give it time to arrive.
    await new Promise((ok) => setTimeout(ok, 30));
    expect(screen.queryByRole('button', { name: /Back to/ })).toBeNull();
  });

  it.each([
    {
      name: 'a channel fixed for the computer is text, not a choice',
      answer: status({ channel: 'beta', channelFixed: true }),
      shows: ['beta – set by the administrator'],
      radios: 0,
      checkEnabled: true,
      previousAsked: 1,
    },
    {
      name: 'a copy that does not update itself points to the download page',
      answer: status({ supported: false, reason: 'package' }),
      shows: ["Doesn't update itself: installed through the package manager", 'Open download page'],
      radios: 0,
      checkEnabled: false,
      previousAsked: 0,
    },
  ])('$name', async ({ answer, shows, radios, checkEnabled, previousAsked }) => {
    const host = fakeHost({ update_status: () => answer, update_previous: () => null });
    render(<AboutDialog onClose={() => {}} />);
    const check = await screen.findByRole('button', { name: 'Check for updates …' });
    for (const text of shows) expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryAllByRole('radio')).toHaveLength(radios);
    expect((check as HTMLButtonElement).disabled).toBe(!checkEnabled);
    await waitFor(() => expect(host.count('update_previous')).toBe(previousAsked));
  });

  it('holds the check and the channel while a check runs', async () => {
    fakeHost({ update_status: () => status(), update_previous: () => previous });
    await client.loadUpdateStatus();
    setUpdateState({ phase: 'downloading' });
    render(<AboutDialog onClose={() => {}} />);
    expect((screen.getByRole('button', { name: 'Check for updates …' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('radio', { name: 'Test' }).matches(':disabled')).toBe(true);
    expect(((await screen.findByRole('button', { name: 'Back to 0.1.20' })) as HTMLButtonElement).disabled).toBe(true);
  });
});
