// @vitest-environment jsdom
import '../kit/testing/dom';
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { registerLayoutMessages } from './messages';
import { filterIcons, IconPicker } from './IconPicker';

registerLayoutMessages();

const LABELS: Record<string, string> = { house: 'Haus', 'building-2': 'Gebäude', rocket: 'Start', ship: 'Schiff' };
const labelOf = (name: string) => LABELS[name] ?? name;

describe('the icon and colour picker', () => {
  it.each<[string, string[]]>([
    ['', ['house', 'building-2', 'rocket', 'ship']],
    ['HAUS', ['house']],
    ['bui', ['building-2']],
    ['s', ['house', 'rocket', 'ship']],
    ['  sch ', ['ship']],
    ['zebra', []],
  ])('query %j finds %j by name or label', (query, expected) => {
    expect(filterIcons(Object.keys(LABELS), query, labelOf)).toEqual(expected);
  });

  it('marks the chosen colour and icon, reports picks, says when nothing matches and keeps its children', () => {
    const onIcon = vi.fn();
    const onColor = vi.fn();
    render(
      <IconPicker icon="rocket" color="green" icons={Object.keys(LABELS)} labelOf={labelOf} onIcon={onIcon} onColor={onColor}>
        <button type="button">extra</button>
      </IconPicker>,
    );
    expect(screen.getByRole('radio', { checked: true }).getAttribute('data-autofocus')).toBe('');
    const grid = screen.getByRole('listbox');
    const chosen = screen.getByRole('option', { selected: true });
    expect(chosen.getAttribute('data-icon')).toBe('rocket');
    // One tab stop in the grid: the chosen icon.
    expect([...grid.querySelectorAll('[tabindex="0"]')]).toEqual([chosen]);
    fireEvent.click(screen.getByRole('option', { name: 'Schiff' }));
    expect(onIcon).toHaveBeenCalledWith('ship');
    const radios = screen.getAllByRole('radio');
    fireEvent.click(radios[radios.length - 1]);
    expect(onColor).toHaveBeenCalledWith('red');
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'zebra' } });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByText('Kein passendes Symbol')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'extra' })).toBeTruthy();
  });
});
