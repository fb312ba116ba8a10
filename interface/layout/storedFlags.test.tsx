// @vitest-environment jsdom
import '../kit/testing/dom';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { dropUiMemoryCache, useUiMemory } from './storedFlags';

function Fold({ fallback, name }: { fallback: boolean; name: string }) {
  const [open, setOpen] = useUiMemory('projects:foundOpen', fallback);
  return <button type="button" aria-label={name} aria-expanded={open} onClick={() => setOpen(!open)} />;
}

const expanded = (name: string) => screen.getByRole('button', { name }).getAttribute('aria-expanded');

describe('interface memory', () => {
  beforeEach(() => {
    localStorage.clear();
    dropUiMemoryCache();
  });

  it('follows the default while nothing is stored, then keeps the choice whatever the default', () => {
    const view = render(<Fold fallback={false} name="a" />);
    expect(expanded('a')).toBe('false');
    view.rerender(<Fold fallback name="a" />);
    expect(expanded('a')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'a' }));
    expect(localStorage.getItem('drovanta-projects:ui:projects:foundOpen')).toBe('false');
    view.rerender(<Fold fallback name="a" />);
    expect(expanded('a')).toBe('false');
  });

  it.each([
    ['a stored choice', 'true', 'true'],
    ['text that is no JSON', '{nope', 'false'],
    ['a value of another type', '"yes"', 'false'],
    ['null', 'null', 'false'],
  ])('%s read at start answers %s', (_what, stored, shown) => {
    localStorage.setItem('drovanta-projects:ui:projects:foundOpen', stored);
    render(<Fold fallback={false} name="a" />);
    expect(expanded('a')).toBe(shown);
  });

  it('is shared by everything that names the key', () => {
    render(<><Fold fallback name="a" /><Fold fallback name="b" /></>);
    act(() => void fireEvent.click(screen.getByRole('button', { name: 'a' })));
    expect([expanded('a'), expanded('b')]).toEqual(['false', 'false']);
  });
});
