// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { beginActivity, resetActivitiesForTests, useActivityRunning } from './activities';

beforeEach(() => {
  vi.useFakeTimers();
  resetActivitiesForTests();
});
afterEach(() => {
  resetActivitiesForTests();
  vi.useRealTimers();
});

// The projects view asks whether its folders are being read; a drop's reading of 20,000 files
// steps its own activity all the while.
it('draws its caller again when an activity of the kind starts or ends, not at its steps or at other kinds', () => {
  const seen: boolean[] = [];
  function Reading() {
    const running = useActivityRunning('projects');
    seen.push(running);
    return null;
  }
  render(<Reading />);
  let drop = null as unknown as ReturnType<typeof beginActivity>;
  let scan = drop;
  act(() => void (drop = beginActivity({ key: 'drop:1', kind: 'drop', total: 1000 })));
  act(() => void (scan = beginActivity({ key: 'scan', kind: 'projects' })));
  for (let i = 1; i <= 1000; i += 100) {
    act(() => {
      drop.progress(i, 1000);
      scan.progress(i);
      vi.advanceTimersByTime(300);
    });
  }
  act(() => scan.done());
  act(() => drop.done());
  expect(seen).toEqual([false, true, false]);
});
