// @vitest-environment jsdom
import '../kit/testing/dom';
import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { FramePart, preloadPart } from './FramePart';
import { registerPart } from './registry';

const undo: (() => void)[] = [];
afterEach(() => {
  for (const u of undo.splice(0)) u();
});

function part(name: 'sign-in' | 'onboarding', text: string) {
  let loads = 0;
  undo.push(registerPart(name, async () => {
    loads += 1;
    return { default: ({ word }: { word?: string }) => <p>{text} {word}</p> };
  }));
  return () => loads;
}

describe('frame parts', () => {
  it('draws a preloaded part in the very first commit, with its props, loading it once', async () => {
    const loads = part('sign-in', 'Willkommen');
    await preloadPart('sign-in');
    render(<FramePart name="sign-in" word="zurück" />);
    // No waiting: the first commit has the part.
    expect(screen.getByText('Willkommen zurück')).toBeTruthy();
    await preloadPart('sign-in');
    expect(loads()).toBe(1);
  });

  it('keeps a part that was drawn before its preload settled, so that its state survives', async () => {
    part('onboarding', 'Erste Schritte');
    const view = render(<FramePart name="onboarding" />);
    expect(view.container.textContent).toBe('');
    const first = await screen.findByText(/Erste Schritte/);
    await act(() => preloadPart('onboarding'));
    view.rerender(<FramePart name="onboarding" word="!" />);
    // The same element, updated in place, not a fresh mount of the preloaded component.
    expect(screen.getByText('Erste Schritte !')).toBe(first);
  });
});
