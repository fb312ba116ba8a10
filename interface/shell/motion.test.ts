// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AWAY_AFTER_MS, installMotionRest, motionStill, pageHidden } from './motion';

let visibility: DocumentVisibilityState = 'visible';
let focused = true;

function set(next: { visibility?: DocumentVisibilityState; focused?: boolean }) {
  if (next.visibility !== undefined) {
    visibility = next.visibility;
    document.dispatchEvent(new Event('visibilitychange'));
  }
  if (next.focused !== undefined) {
    focused = next.focused;
    window.dispatchEvent(new Event(focused ? 'focus' : 'blur'));
  }
}

const still = () => document.documentElement.getAttribute('data-motion') === 'still';

describe('motion at rest', () => {
  let undo: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    visibility = 'visible';
    focused = true;
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    undo = installMotionRest(window);
  });
  afterEach(() => {
    undo();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('stands still at once while hidden and moves at once when shown', () => {
    expect(still()).toBe(false);
    set({ visibility: 'hidden' });
    expect([still(), motionStill(), pageHidden()]).toEqual([true, true, true]);
    set({ visibility: 'visible' });
    expect([still(), pageHidden()]).toEqual([false, false]);
  });

  it('stands still only after the window has been in the background for a while', () => {
    set({ focused: false });
    vi.advanceTimersByTime(AWAY_AFTER_MS - 1);
    expect(still()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(still()).toBe(true);
    expect(pageHidden()).toBe(false);
    set({ focused: true });
    expect(still()).toBe(false);
  });

  it('keeps moving when the focus comes back before the wait is over', () => {
    set({ focused: false });
    vi.advanceTimersByTime(AWAY_AFTER_MS / 2);
    set({ focused: true });
    vi.advanceTimersByTime(AWAY_AFTER_MS * 2);
    expect(still()).toBe(false);
  });
});
