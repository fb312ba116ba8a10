// @vitest-environment jsdom
import './testing/dom';
import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { rovingTarget } from './roving';
import { installKeyboardFoundations, Segmented } from './primitives';
import { nameHash, autoColor, projectColor } from './colors';
import { avatarInitials, avatarColor } from './primitives';
import { findTrigger, markExpanded, resetTriggerMemory } from './trigger';
import { clippedText } from './clipped';

installKeyboardFoundations();

describe('rovingTarget', () => {
  it.each([
    [5, 4, 'ArrowRight', 1, 0],
    [5, 0, 'ArrowLeft', 1, 4],
    [5, 2, 'Home', 1, 0],
    [5, 2, 'End', 1, 4],
    [42, 3, 'ArrowDown', 7, 10],
    [42, 38, 'ArrowDown', 7, 38],
    [42, 0, 'ArrowLeft', 7, 0],
    [0, 0, 'ArrowDown', 1, -1],
    [5, -1, 'ArrowDown', 1, 1],
  ])('count %i at %i, %s with %i columns → %i', (count, index, key, cols, result) => expect(rovingTarget(count, index, key, cols)).toBe(result));
});

const options = ['a', 'b', 'c', 'd', 'e'].map((v) => ({ value: v, label: v.toUpperCase() }));

describe('roving focus in a radio group', () => {
  it('Right on the last wraps to the first and selects it; Tab into the group lands on the selected item', async () => {
    const user = userEvent.setup({ delay: null });
    const onChange = vi.fn();
    const { rerender } = render(
      <>
        <button>before</button>
        <Segmented value="e" options={options} onChange={onChange} label="Wahl" />
      </>,
    );
    screen.getByRole('radio', { name: 'E' }).focus();
    await user.keyboard('{ArrowRight}');
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'A' }));
    expect(onChange).toHaveBeenCalledWith('a');

    rerender(
      <>
        <button>before</button>
        <Segmented value="c" options={options} onChange={onChange} label="Wahl" />
      </>,
    );
    screen.getByText('before').focus();
    await user.keyboard('{Tab}');
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'C' }));
  });

  it('with data-roving "focus" the arrow keys move without choosing', async () => {
    const user = userEvent.setup({ delay: null });
    const click = vi.fn();
    render(
      <div role="radiogroup" data-roving="focus">
        {['x', 'y'].map((n) => (
          <button key={n} role="radio" aria-checked={n === 'x'} onClick={click}>
            {n}
          </button>
        ))}
      </div>,
    );
    screen.getByText('x').focus();
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(screen.getByText('y'));
    expect(click).not.toHaveBeenCalled();
  });

  it('Up and Down do nothing in a horizontal tab list', async () => {
    const user = userEvent.setup({ delay: null });
    render(
      <div role="tablist">
        <button role="tab">one</button>
        <button role="tab">two</button>
      </div>,
    );
    screen.getByText('one').focus();
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(screen.getByText('one'));
    await user.keyboard('{ArrowRight}');
    expect(document.activeElement).toBe(screen.getByText('two'));
  });
});

describe('openers', () => {
  it('a click on an icon inside a button reports the button, with keyboard false', async () => {
    resetTriggerMemory();
    const user = userEvent.setup({ delay: null });
    render(
      <div data-testid="box">
        <button>
          <span data-testid="icon">*</span>
        </button>
      </div>,
    );
    await user.click(screen.getByTestId('icon'));
    const hit = findTrigger(screen.getByTestId('box'));
    expect(hit.element.tagName).toBe('BUTTON');
    expect(hit.keyboard).toBe(false);
  });

  it('markExpanded leaves plain elements alone and keeps an existing aria-haspopup', () => {
    const div = document.createElement('div');
    markExpanded(div, 'menu');
    expect(div.hasAttribute('aria-expanded')).toBe(false);
    const b = document.createElement('button');
    b.setAttribute('aria-haspopup', 'listbox');
    document.body.append(b);
    const undo = markExpanded(b, 'menu');
    expect(b.getAttribute('aria-haspopup')).toBe('listbox');
    expect(b.getAttribute('aria-expanded')).toBe('true');
    undo();
    expect(b.getAttribute('aria-expanded')).toBe('false');
    b.remove();
  });
});

describe('colours and avatars', () => {
  it.each([
    ['p1', 3521, 'green'],
    ['?', 63, 'brown'],
    ['', 0, 'blue'],
  ])('nameHash(%j) = %i → %s', (text, hash, color) => {
    expect(nameHash(text)).toBe(hash);
    expect(autoColor(text)).toBe(color);
  });
  it('Max Muster shows MM in yellow; initials X stay; no person is ? in brown; project p1 is green', () => {
    expect([avatarInitials({ name: 'Max Muster' }), avatarColor({ name: 'Max Muster' })]).toEqual(['MM', 'yellow']);
    expect(avatarInitials({ name: 'Max Muster', initials: 'X' })).toBe('X');
    expect([avatarInitials(null), avatarColor(null)]).toEqual(['?', 'brown']);
    expect(projectColor({ id: 'p1' })).toBe('green');
  });
});

describe('clipped text', () => {
  it('never gives a password and reads an ellipsised cell skipping hidden icons', () => {
    const pw = document.createElement('input');
    pw.type = 'password';
    pw.value = 'secret';
    Object.defineProperty(pw, 'scrollWidth', { value: 500 });
    document.body.append(pw);
    expect(clippedText(pw)).toBeNull();
    const cell = document.createElement('span');
    cell.style.textOverflow = 'ellipsis';
    cell.innerHTML = 'A<svg aria-hidden="true"></svg>B';
    Object.defineProperty(cell, 'scrollWidth', { value: 200 });
    Object.defineProperty(cell, 'clientWidth', { value: 50 });
    document.body.append(cell);
    expect(clippedText(cell)).toBe('A B');
  });
});
