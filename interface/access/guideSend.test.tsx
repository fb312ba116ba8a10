// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

const frame = vi.hoisted(() => ({ showToast: vi.fn((_text: string) => 1) }));
vi.mock('../layout/frame', () => frame);

import { setLanguage } from '../shell/lang';
import { useGuideSend } from './guideSend';

/** A promise the test settles itself. */
function held() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((ok, fail) => ([resolve, reject] = [ok, fail]));
  return { promise, resolve, reject };
}

beforeAll(async () => {
  await setLanguage('en');
});
afterEach(() => frame.showToast.mockClear());

describe('the guide actions of the connect and consent panels', () => {
  it('runs one action at a time, busy until it ends, and makes a failure a toast', async () => {
    const { result } = renderHook(() => useGuideSend(() => {}));
    const first = held();
    const second = vi.fn(async () => {});
    act(() => result.current.run(() => first.promise));
    expect(result.current.working).toBe(true);
    // A second click while the first runs does nothing.
    act(() => result.current.run(second));
    expect(second).not.toHaveBeenCalled();
    await act(async () => {
      first.reject(new Error('the PDF could not be written'));
      await first.promise.catch(() => {});
    });
    expect(result.current.working).toBe(false);
    expect(frame.showToast.mock.calls.map((c) => c[0])).toEqual([expect.stringContaining('the PDF could not be written')]);
    // Afterwards the next action runs.
    await act(async () => result.current.run(second));
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('a success shows no error toast and ends the busy state', async () => {
    const { result } = renderHook(() => useGuideSend(() => {}));
    const done = held();
    act(() => result.current.run(() => done.promise));
    await act(async () => {
      done.resolve();
      await done.promise;
    });
    expect(result.current.working).toBe(false);
    expect(frame.showToast).not.toHaveBeenCalled();
  });
});
