// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { afterPress } from './pressHold';

function fire(target: EventTarget, type: string, init: MouseEventInit = {}) {
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, ...init }));
}

describe('afterPress', () => {
  const row = document.createElement('div');
  row.className = 'fv-row';
  const label = row.appendChild(document.createElement('span'));
  const elsewhere = document.createElement('div');
  document.body.append(row, elsewhere);
  afterEach(() => fire(window, 'pointerup'));

  it('runs at once without a press, and for a press outside the list rows', () => {
    let ran = 0;
    afterPress(() => (ran += 1));
    fire(elsewhere, 'pointerdown');
    afterPress(() => (ran += 1));
    expect(ran).toBe(2);
  });

  it.each([
    ['a click', ['pointerup']],
    ['a drag, through the cancelled pointer to its end', ['dragstart', 'pointercancel', 'dragend']],
    ['a drop', ['dragstart', 'pointercancel', 'drop']],
    ['a press without a drag that the pointer cancels', ['pointercancel']],
  ])('waits while a row is pressed and runs once %s is over', (_label, events) => {
    fire(label, 'pointerdown');
    let ran = 0;
    afterPress(() => (ran += 1));
    events.slice(0, -1).forEach((type) => fire(row, type));
    expect(ran).toBe(0);
    fire(row, events[events.length - 1]);
    expect(ran).toBe(1);
    fire(row, 'pointerup');
    expect(ran).toBe(1);
  });

  it('lets a waiting run be dropped', () => {
    fire(label, 'pointerdown');
    let ran = 0;
    const drop = afterPress(() => (ran += 1));
    drop();
    fire(row, 'pointerup');
    expect(ran).toBe(0);
  });
});
