// @vitest-environment jsdom
import '../kit/testing/dom';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';

const client = vi.hoisted(() => ({ installUpdate: vi.fn() }));
vi.mock('./update', () => client);

import { setLanguage } from '../shell/lang';
import { resetUpdateStateForTests } from '../kit/updateState';
import { setUpdateState, type UpdateState } from './update-state';
import UpdateDialog from './UpdateDialog';
import { LOADED_UPDATE_STATE } from '../kit/testing/updateHost';

const NOTES = { de: 'Neu', en: 'Faster start\n- fewer clicks\r\n* bigger previews\n\n' };

beforeAll(async () => {
  await setLanguage('en');
});
afterEach(() => {
  cleanup();
  resetUpdateStateForTests();
  client.installUpdate.mockClear();
});

function show(state: Partial<UpdateState>, request: { type: string; notice?: boolean } = { type: 'update' }) {
  setUpdateState({ ...LOADED_UPDATE_STATE, ...state });
  const onClose = vi.fn();
  render(<UpdateDialog request={request} onClose={onClose} />);
  return onClose;
}

describe('the update dialog', () => {
  it('offers a ready release with its notes as lines and restarts on request', async () => {
    const onClose = show({ phase: 'ready', info: { version: '0.1.22', currentVersion: '0.1.21', notes: NOTES } });
    expect(screen.getByRole('heading', { name: 'Update to 0.1.22' })).toBeTruthy();
    const lines = [...document.querySelectorAll('.up-note')].map((p) => [p.textContent, p.classList.contains('is-bullet')]);
    expect(lines).toEqual([
      ['Faster start', false],
      ['fewer clicks', true],
      ['bigger previews', true],
    ]);
    expect(screen.queryByRole('progressbar')).toBeNull();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Restart now' }));
    expect(client.installUpdate).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole('button', { name: 'Later' }));
    expect(onClose).toHaveBeenCalled();
  });

  it.each([
    // progress, bar value, text
    [{ downloaded: 5 * 1024 * 1024, total: 20 * 1024 * 1024 }, '25', /5[.,]0 MB of 20[.,]0 MB downloaded/],
    [{ downloaded: 1000, total: null }, null, /^Checking for updates …$/],
    [undefined, null, /^Checking for updates …$/],
  ])('while downloading %j shows the bar at %s', (progress, value, text) => {
    show({ phase: progress ? 'downloading' : 'checking', progress });
    expect(screen.getByRole('heading', { name: 'Check for updates …' })).toBeTruthy();
    const bar = screen.getByRole('progressbar');
    expect(bar.getAttribute('aria-valuenow')).toBe(value);
    expect(bar.classList.contains('is-unknown')).toBe(value === null);
    expect(document.querySelector('.up-progress-text')!.textContent).toMatch(text);
    expect((screen.getByRole('button', { name: 'Restart now' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows the error of a failed check', () => {
    show({ phase: 'error', error: 'Update manifest not trusted: wrong key' });
    expect(screen.getByRole('alert').textContent).toBe('Update manifest not trusted: wrong key');
  });

  it('cannot be closed while installing', async () => {
    const onClose = show({ phase: 'installing', info: { version: '0.1.22', currentVersion: '0.1.21', notes: NOTES } });
    expect(screen.getByRole('button', { name: 'Installing …' })).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Later' }) as HTMLButtonElement).disabled).toBe(true);
    const user = userEvent.setup();
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).not.toHaveBeenCalled();
    // The install failed and the release is still there: closing works again.
    act(() => setUpdateState({ phase: 'ready' }));
    await userEvent.setup().keyboard('{Escape}');
    expect(onClose).toHaveBeenCalled();
  });

  it('after an update tells what is new, and without the note falls back to the offer', () => {
    show({ phase: 'idle', notice: { from: '0.1.20', to: '0.1.21', notes: NOTES } }, { type: 'update', notice: true });
    expect(screen.getByRole('heading', { name: 'New in 0.1.21' })).toBeTruthy();
    expect(document.querySelectorAll('.up-note.is-bullet')).toHaveLength(2);
    expect(document.querySelector('.app-btn-primary, [class*=primary]')?.textContent).toBe('Close');
    cleanup();
    resetUpdateStateForTests();
    show({ phase: 'idle' }, { type: 'update', notice: true });
    expect(screen.getByRole('heading', { name: 'Check for updates …' })).toBeTruthy();
  });
});
