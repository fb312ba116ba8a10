// @vitest-environment jsdom
import './testing/dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '@testing-library/react';
import { getTaskFilter, setTaskFilter, useTaskFilter } from './taskFilters';

const KEY = 'drovanta-projects:ui:tasks-filter:';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('stored task filters', () => {
  it.each([
    ['a stored object', '{"mine":true}', { mine: true }],
    ['broken JSON', '{"mine":', undefined],
    ['nothing stored', null, undefined],
  ])('reads %s', (_what, text, expected) => {
    const name = `read-${String(text)}`;
    if (text !== null) localStorage.setItem(KEY + name, text);
    expect(getTaskFilter(name)).toEqual(expected);
  });

  it('follows a text changed from outside, and keeps the value in memory when storage fails', () => {
    setTaskFilter('outside', { a: 1 });
    expect(localStorage.getItem(`${KEY}outside`)).toBe('{"a":1}');
    localStorage.setItem(`${KEY}outside`, '{"a":2}');
    expect(getTaskFilter('outside')).toEqual({ a: 2 });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('gone');
    });
    setTaskFilter('outside', { a: 3 });
    expect(getTaskFilter('outside')).toEqual({ a: 3 });
  });

  it('tells every component that shows the filter', () => {
    const seen: unknown[] = [];
    function Probe() {
      const [value] = useTaskFilter<{ q: string }>('shared');
      seen.push(value?.q);
      return null;
    }
    render(<><Probe /><Probe /></>);
    act(() => setTaskFilter('shared', { q: 'beton' }));
    expect(seen.slice(-2)).toEqual(['beton', 'beton']);
  });
});
