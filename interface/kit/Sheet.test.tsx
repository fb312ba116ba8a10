// @vitest-environment jsdom
import './testing/dom';
import { fireEvent, render } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { BottomSheet } from './Sheet';

// The long press that opens a menu sheet ends in a click wherever the finger is once the sheet
// is up under it; that click is neither a tap on the scrim nor on an entry.
it.each([
  ['a tap on the scrim closes the sheet', '.dv-sheet-scrim', '.dv-sheet-scrim', 1, 0],
  ['a tap on an entry chooses it', 'button', 'button', 0, 1],
  ['a press that began before the sheet came, ending on the scrim, does nothing', null, '.dv-sheet-scrim', 0, 0],
  ['nor one ending on an entry', null, 'button', 0, 0],
])('%s', (_what, pressedOn, clickedOn, closes, chosen) => {
  const onClose = vi.fn();
  const choose = vi.fn();
  render(<BottomSheet label="Menü" onClose={onClose}><button type="button" onClick={choose}>Umbenennen</button></BottomSheet>);
  if (pressedOn) fireEvent.pointerDown(document.querySelector(pressedOn)!);
  fireEvent.click(document.querySelector(clickedOn)!, { detail: 1 });
  expect([onClose.mock.calls.length, choose.mock.calls.length]).toEqual([closes, chosen]);
});

it('an entry chosen by the keyboard, with no press before it, is chosen', () => {
  const choose = vi.fn();
  render(<BottomSheet label="Menü" onClose={() => {}}><button type="button" onClick={choose}>Umbenennen</button></BottomSheet>);
  fireEvent.click(document.querySelector('button')!, { detail: 0 });
  expect(choose).toHaveBeenCalledTimes(1);
});
