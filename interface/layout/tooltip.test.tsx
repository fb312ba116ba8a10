// @vitest-environment jsdom
import '../kit/testing/dom';
import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { TooltipHost } from './overlays';

describe('tips by keyboard', () => {
  it('shows the tip of the control the keyboard reaches, and hides it when a key acts on the control', () => {
    vi.useFakeTimers();
    render(
      <>
        <TooltipHost />
        <button type="button" data-tip="Aktivitäten · 37 %">A</button>
      </>,
    );
    const button = screen.getByRole('button');
    fireEvent.keyDown(document.body, { key: 'Tab' });
    act(() => button.focus());
    act(() => void vi.advanceTimersByTime(300));
    expect(screen.getByRole('tooltip').textContent).toBe('Aktivitäten · 37 %');
    fireEvent.keyDown(button, { key: 'Enter' });
    expect(screen.queryByRole('tooltip')).toBeNull();
    vi.useRealTimers();
  });
});
