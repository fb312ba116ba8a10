// @vitest-environment jsdom
import '../kit/testing/dom';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { PaneDivider, usePaneWidth } from './panes';

function Probe() {
  const [w, set, reset] = usePaneWidth('sidebar', 280, 220, 440);
  return <PaneDivider label="Project list" value={w} min={220} max={440} onChange={set} onReset={reset} />;
}

const now = () => Number(screen.getByRole('separator').getAttribute('aria-valuenow'));

describe('pane widths', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['1000', 440],
    ['abc', 280],
    ['100', 220],
    ['300', 300],
  ])('a stored width of %s is used as %i', (stored, width) => {
    localStorage.setItem('pane:sidebar', stored);
    render(<Probe />);
    expect(now()).toBe(width);
  });

  it('moves by 10 px, 40 with Shift, jumps to the ends, resets on double click and stores each change', () => {
    render(<Probe />);
    const divider = screen.getByRole('separator');
    act(() => void fireEvent.keyDown(divider, { key: 'ArrowRight' }));
    expect(now()).toBe(290);
    act(() => void fireEvent.keyDown(divider, { key: 'ArrowLeft', shiftKey: true }));
    expect(now()).toBe(250);
    act(() => void fireEvent.keyDown(divider, { key: 'End' }));
    expect(now()).toBe(440);
    expect(localStorage.getItem('pane:sidebar')).toBe('440');
    act(() => void fireEvent.doubleClick(divider));
    expect(now()).toBe(280);
  });
});
