import { describe, expect, it } from 'vitest';
import { applySelection, keepSelection, selectOnly, selectionKeys, EMPTY_SELECTION, type Selection } from './selection';

const list = ['r1', 'r2', 'r3', 'r4', 'r5', 'r6', 'r7', 'r8', 'r9'];
const click = { toggle: false, range: false };
const shift = { toggle: false, range: true };
const ctrl = { toggle: true, range: false };
const ctrlShift = { toggle: true, range: true };
const key = (k: string, mods: Partial<{ shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) => ({ key: k, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...mods });

describe('clicks with modifiers', () => {
  it('Shift-click makes a range and Ctrl-Shift-click adds the next range after it', () => {
    let sel = applySelection(EMPTY_SELECTION, 'r2', list, click);
    sel = applySelection(sel, 'r5', list, shift);
    expect(sel).toEqual({ ids: ['r2', 'r3', 'r4', 'r5'], anchor: 'r2', cursor: 'r5' });
    sel = applySelection(sel, 'r8', list, ctrlShift);
    expect(sel.ids).toEqual(['r2', 'r3', 'r4', 'r5', 'r6', 'r7', 'r8']);
    expect(sel.anchor).toBe('r2');
  });

  it('a range upwards lists ids in list order', () => {
    const sel = applySelection(selectOnly('r5'), 'r2', list, shift);
    expect(sel.ids).toEqual(['r2', 'r3', 'r4', 'r5']);
  });

  it('Ctrl-click removes a selected row and makes it the anchor', () => {
    const sel = applySelection({ ids: ['r1', 'r3'], anchor: 'r1', cursor: 'r1' }, 'r3', list, ctrl);
    expect(sel).toEqual({ ids: ['r1'], anchor: 'r3', cursor: 'r3' });
  });
});

describe('keys', () => {
  it.each<[string, Selection, ReturnType<typeof key>, { cols?: number; space?: boolean }, Partial<Selection> | null]>([
    ['Shift+ArrowDown from no cursor selects the first row', EMPTY_SELECTION, key('ArrowDown', { shiftKey: true }), {}, { ids: ['r1'], cursor: 'r1' }],
    ['ArrowUp from no cursor selects the last row', EMPTY_SELECTION, key('ArrowUp'), {}, { ids: ['r9'], cursor: 'r9' }],
    ['ArrowDown in a grid of 4 moves 4 ahead', selectOnly('r1'), key('ArrowDown'), { cols: 4 }, { ids: ['r5'], cursor: 'r5' }],
    ['ArrowRight in a plain list is not handled', selectOnly('r1'), key('ArrowRight'), {}, null],
    ['Escape with nothing selected is not handled', EMPTY_SELECTION, key('Escape'), {}, null],
    ['Escape empties the ids and keeps anchor and cursor', selectOnly('r3'), key('Escape'), {}, { ids: [], anchor: 'r3', cursor: 'r3' }],
    ['Ctrl+A selects all', selectOnly('r3'), key('a', { ctrlKey: true }), {}, { ids: list, anchor: 'r3', cursor: 'r3' }],
    ['Ctrl+ArrowDown moves only the cursor', selectOnly('r3'), key('ArrowDown', { ctrlKey: true }), {}, { ids: ['r3'], cursor: 'r4' }],
    ['Ctrl+Space toggles the cursor row', { ids: ['r1'], anchor: 'r1', cursor: 'r4' }, key(' ', { ctrlKey: true }), {}, { ids: ['r1', 'r4'], anchor: 'r4' }],
    ['Alt is never handled', selectOnly('r3'), key('ArrowDown', { altKey: true }), {}, null],
    ['ArrowDown stops at the last row', selectOnly('r9'), key('ArrowDown'), {}, { ids: ['r9'] }],
  ])('%s', (_, sel, event, options, expected) => {
    const result = selectionKeys(sel, list, event, options, false);
    if (expected === null) expect(result).toBeNull();
    else expect(result).toMatchObject(expected);
  });

  it('Ctrl+A then Shift+End keeps everything from the anchor to the last row', () => {
    let sel: Selection = selectOnly('r3');
    sel = selectionKeys(sel, list, key('a', { ctrlKey: true }), {}, false)!;
    sel = selectionKeys(sel, list, key('End', { shiftKey: true }), {}, false)!;
    expect(sel.ids).toEqual(list.slice(2));
    expect(sel.cursor).toBe('r9');
  });

  it('Command is the toggle on Apple systems, not Ctrl', () => {
    expect(selectionKeys(selectOnly('r1'), list, key('a', { ctrlKey: true }), {}, true)).toBeNull();
    expect(selectionKeys(selectOnly('r1'), list, key('a', { metaKey: true }), {}, true)?.ids).toEqual(list);
  });
});

describe('keepSelection', () => {
  it('drops vanished ids and clears a vanished anchor or cursor; an unchanged list keeps the record', () => {
    const sel = { ids: ['r1', 'r2', 'r3'], anchor: 'r2', cursor: 'r3' };
    expect(keepSelection(sel, ['r1', 'r3'])).toEqual({ ids: ['r1', 'r3'], anchor: null, cursor: 'r3' });
    expect(keepSelection(sel, list)).toBe(sel);
  });
});
