// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const frame = vi.hoisted(() => ({
  showToast: vi.fn((_text: string, _action?: { label: string; run: () => void }) => 1),
  openDialog: vi.fn(),
}));
vi.mock('../layout/frame', () => frame);
vi.mock('../kit/shellLinks', () => ({ mirrorSettled: () => Promise.resolve() }));

import { registerMessages, setLanguage } from '../shell/lang';
import { getActivities, resetActivitiesForTests } from '../shell/notices/activities';
import { recentLog } from '../shell/applog';
import { checkForUpdates, installUpdate, loadUpdateStatus, previousVersion, resetUpdateClientForTests, rollback, setChannel, startUpdates } from './update';
import { getUpdateState, setUpdateMirror, type AppUpdateValue, type UpdateInfo } from './update-state';
import { resetUpdateStateForTests } from '../kit/updateState';
import { updateReasonText } from './update-reason';
import { fakeUpdateHost as fakeHost, updateStatus as status } from '../kit/testing/updateHost';

const release = (version: string, extra: Partial<UpdateInfo> = {}): UpdateInfo => ({ version, currentVersion: '0.1.21', notes: { de: 'Neu', en: 'New' }, ...extra });

/** A promise the test settles itself. */
function held<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ([resolve, reject] = [ok, fail]));
  return { promise, resolve, reject };
}

const flushPromises = () => new Promise((ok) => setTimeout(ok, 0));
const toastTexts = () => frame.showToast.mock.calls.map((c) => c[0]);

beforeAll(async () => {
  await setLanguage('en');
  // The notice list's retry text; its table belongs to the sign-in area, which the page always loads.
  registerMessages({ 'hw.aus.erneut': 'Erneut versuchen' }, { 'hw.aus.erneut': 'Try again' });
});
beforeEach(() => {
  frame.showToast.mockClear();
  frame.openDialog.mockClear();
});
afterEach(() => {
  vi.useRealTimers();
  resetUpdateClientForTests();
  resetUpdateStateForTests();
  resetActivitiesForTests();
  delete (globalThis as { __drovantaShell?: unknown }).__drovantaShell;
});

describe('the host status', () => {
  it('is read once and shared; a failed read is asked again; the note of a taken update toasts once', async () => {
    let fail = true;
    const host = fakeHost({
      update_status: () => {
        if (fail) throw 'no status';
        return status({ channel: 'beta', channelFixed: true, justUpdated: { from: '0.1.20', to: '0.1.21', notes: { de: 'd', en: 'e' } }, ready: release('0.1.22') });
      },
    });
    const mirrored: AppUpdateValue[] = [];
    setUpdateMirror((v) => mirrored.push(v));
    await expect(loadUpdateStatus()).rejects.toBe('no status');
    fail = false;
    await Promise.all([loadUpdateStatus(), loadUpdateStatus()]);
    await loadUpdateStatus();
    expect(host.count('update_status')).toBe(2);
    expect(getUpdateState()).toMatchObject({ loaded: true, supported: true, channel: 'beta', channelFixed: true, phase: 'ready', currentVersion: '0.1.21', notice: { to: '0.1.21' } });
    expect(mirrored.at(-1)).toEqual({ phase: 'ready', version: '0.1.22', current: '0.1.21', channel: 'beta' });
    expect(recentLog().some((line) => line.includes('[update] Version 0.1.21, Kanal beta (fest), aktualisiert sich selbst'))).toBe(true);

    expect(toastTexts()).toEqual(['Updated to 0.1.21']);
    const [, action] = frame.showToast.mock.calls[0];
    expect(action?.label).toBe("What's new");
    action!.run();
    expect(frame.openDialog).toHaveBeenCalledWith({ type: 'update', notice: true });
  });

  it.each([
    ['dev', 'development build'],
    ['config', 'built without an update address'],
    ['package', 'installed through the package manager'],
    ['platform', 'not supported on this system'],
    ['toString', 'reason unknown'],
    [undefined, 'reason unknown'],
  ])('reason %s reads "%s"', (code, text) => expect(updateReasonText(code)).toBe(text));

  it('an unsupported copy checks nothing and says why, with the way to the download page', async () => {
    const host = fakeHost({ update_status: () => status({ supported: false, reason: 'package' }) });
    expect(await checkForUpdates()).toBeNull();
    expect(await checkForUpdates({ quiet: true })).toBeNull();
    expect(host.count('update_check')).toBe(0);
    expect(toastTexts()).toEqual(["This installation doesn't update itself: installed through the package manager"]);
    expect(frame.showToast.mock.calls[0][1]?.label).toBe('Open download page');
    expect(recentLog().some((line) => line.includes('aktualisiert sich nicht selbst (package)'))).toBe(true);
  });
});

describe('a check', () => {
  it('asked for while another runs starts nothing and answers what is there', async () => {
    const answer = held<UpdateInfo | null>();
    const host = fakeHost({ update_status: () => status(), update_check: () => answer.promise });
    await startUpdates();
    const quiet = checkForUpdates({ quiet: true });
    await flushPromises();
    expect(getUpdateState().phase).toBe('checking');
    expect(await checkForUpdates()).toBeNull();
    expect(host.count('update_check')).toBe(1);
    expect(host.calls.find((c) => c.name === 'update_check')?.args).toEqual({ manual: false });

    host.emit('update-progress', { downloaded: 50, total: 200 });
    expect(getUpdateState()).toMatchObject({ phase: 'downloading', progress: { downloaded: 50, total: 200 } });
    expect(getActivities()[0]).toMatchObject({ key: 'update', kind: 'update', bytes: true, done: 50, total: 200, state: 'running' });
    answer.resolve(release('0.1.22'));
    expect((await quiet)?.version).toBe('0.1.22');
    expect(getUpdateState()).toMatchObject({ phase: 'ready', info: { version: '0.1.22' } });
    expect(getUpdateState().progress).toBeUndefined();
    expect(getActivities().some((a) => a.key === 'update' && a.state === 'running')).toBe(false);
    // Quiet: no dialog, no toast.
    expect(frame.openDialog).not.toHaveBeenCalled();
    expect(frame.showToast).not.toHaveBeenCalled();
  });

  it('by hand opens the dialog for a release and says so when there is none', async () => {
    let next: UpdateInfo | null = null;
    fakeHost({ update_status: () => status(), update_check: () => next });
    expect(await checkForUpdates()).toBeNull();
    expect(getUpdateState().phase).toBe('current');
    expect(toastTexts()).toEqual(['drov:anta Zivevuve is up to date (0.1.21)']);
    next = release('0.1.22');
    await checkForUpdates();
    expect(frame.openDialog).toHaveBeenCalledWith({ type: 'update' });
  });

  it('that fails keeps a ready release ready; without one the phase is error, and a hand check offers a retry', async () => {
    let fail = false;
    fakeHost({
      update_status: () => status(),
      update_check: () => {
        if (fail) throw 'Signatur ungültig';
        return release('0.1.22');
      },
    });
    await checkForUpdates({ quiet: true });
    fail = true;
    expect(await checkForUpdates({ quiet: true })).toBeNull();
    expect(getUpdateState()).toMatchObject({ phase: 'ready', info: { version: '0.1.22' }, error: 'Signatur ungültig' });
    expect(getActivities()[0]).toMatchObject({ state: 'error' });
    expect(frame.showToast).not.toHaveBeenCalled();

    resetUpdateStateForTests();
    resetUpdateClientForTests();
    await checkForUpdates();
    expect(getUpdateState()).toMatchObject({ phase: 'error', error: 'Signatur ungültig' });
    expect(toastTexts()).toEqual(['Checking for updates failed: Signatur ungültig']);
    expect(frame.showToast.mock.calls[0][1]?.label).toBe('Try again');
  });

  it('without a readable status logs it and, by hand, says so', async () => {
    fakeHost({ update_status: () => { throw 'Error: kaputt\nmehr'; } });
    expect(await checkForUpdates()).toBeNull();
    expect(toastTexts()).toEqual(['Checking for updates failed: kaputt']);
    expect(recentLog().some((line) => line.includes('warn [update] Stand nicht lesbar: Error: kaputt'))).toBe(true);
  });
});

describe('the schedule', () => {
  it.each([
    // channel, period, focus threshold
    ['beta', 10 * 60_000, 2 * 60_000],
    ['stable', 4 * 60 * 60_000, 60 * 60_000],
  ])('on %s checks 20 s after the start, then every period, and on focus after the threshold', async (channel, period, threshold) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearInterval', 'Date'] });
    resetUpdateClientForTests();
    const host = fakeHost({ update_status: () => status({ channel }), update_check: () => null });
    await startUpdates();
    await startUpdates();
    await vi.advanceTimersByTimeAsync(19_999);
    expect(host.count('update_check')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.count('update_check')).toBe(1);
    await vi.advanceTimersByTimeAsync(period - 20_000);
    expect(host.count('update_check')).toBe(2);

    // The last check began at `period`: a focus just before the threshold checks nothing, after it one.
    await vi.advanceTimersByTimeAsync(threshold);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(host.count('update_check')).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(host.count('update_check')).toBe(3);
    expect(host.calls.filter((c) => c.name === 'update_check').every((c) => c.args.manual === false)).toBe(true);
  });

  it('follows a channel change with the new period and a quiet check at once', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearInterval', 'Date'] });
    resetUpdateClientForTests();
    const host = fakeHost({ update_status: () => status({ channel: 'stable', ready: release('0.1.22') }), update_check: () => null, update_set_channel: (a) => a.channel });
    await startUpdates();
    await setChannel('stable');
    expect(host.count('update_set_channel')).toBe(0);
    await setChannel('test');
    expect(getUpdateState()).toMatchObject({ channel: 'test', info: undefined });
    await vi.advanceTimersByTimeAsync(0);
    expect(host.count('update_check')).toBe(1);
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    // The first check at 20 s and the new ten-minute period.
    expect(host.count('update_check')).toBe(3);
  });

  it('does not start where the copy does not update itself', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearInterval', 'Date'] });
    resetUpdateClientForTests();
    const host = fakeHost({ update_status: () => status({ supported: false, reason: 'dev' }), update_check: () => null });
    await startUpdates();
    await vi.advanceTimersByTimeAsync(5 * 60 * 60_000);
    window.dispatchEvent(new Event('focus'));
    expect(host.count('update_check')).toBe(0);
  });
});

describe('install and the way back', () => {
  it('an install that fails falls back to the release the host still holds, or to error', async () => {
    let held: UpdateInfo | null = release('0.1.22');
    fakeHost({
      update_status: () => status({ ready: held }),
      update_install: () => {
        throw 'Schreibgeschützt';
      },
    });
    await loadUpdateStatus();
    await installUpdate();
    expect(getUpdateState()).toMatchObject({ phase: 'ready', error: 'Schreibgeschützt', info: { version: '0.1.22' } });
    expect(toastTexts()).toEqual(['Update failed: Schreibgeschützt']);
    expect(frame.showToast.mock.calls[0][1]?.label).toBe('Try again');

    held = null;
    await installUpdate();
    expect(getUpdateState()).toMatchObject({ phase: 'error', info: undefined });
    expect(frame.showToast.mock.calls[1][1]).toBeUndefined();
    // Only a ready release is installed.
    await installUpdate();
    expect(frame.showToast).toHaveBeenCalledTimes(2);
  });

  it.each([
    [undefined, true],
    [[2], false],
  ])('a previous release reading state versions %j is offered: %s', async (stateVersions, offered) => {
    fakeHost({ update_status: () => status(), update_previous: () => release('0.1.20', stateVersions ? { stateVersions } : {}) });
    await loadUpdateStatus();
    expect((await previousVersion())?.version ?? null).toBe(offered ? '0.1.20' : null);
  });

  it('a failed rollback passes the error on and leaves the phase as the host says', async () => {
    fakeHost({ update_status: () => status(), update_rollback: () => { throw 'Keine ältere Version'; } });
    await loadUpdateStatus();
    await expect(rollback()).rejects.toBe('Keine ältere Version');
    expect(getUpdateState()).toMatchObject({ phase: 'idle', error: 'Keine ältere Version' });
  });
});
