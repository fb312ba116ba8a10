// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { holdEarlyKeys, isEntryShortcut, takeEarlyKeys } from './earlyKeys';

const press = (init: KeyboardEventInit) => {
  const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  document.body.dispatchEvent(e);
  return e;
};

describe('keys pressed before the program is ready', () => {
  it.each([
    [{ key: 'k', ctrlKey: true }, true],
    [{ key: 'K', metaKey: true }, true],
    [{ key: '/', code: 'Slash', ctrlKey: true }, true],
    [{ key: '7', code: 'Digit7', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'k', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'k' }, false],
    [{ key: 'z', ctrlKey: true }, false],
  ])('%o is an entry shortcut: %s', (init, yes) => {
    expect(isEntryShortcut({ code: '', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...init } as KeyboardEvent)).toBe(yes);
  });

  it('are kept in order, taken once, and no longer kept afterwards', () => {
    holdEarlyKeys();
    const k = press({ key: 'k', ctrlKey: true });
    const a = press({ key: 'a' });
    press({ key: '/', code: 'Slash', ctrlKey: true });
    expect([k.defaultPrevented, a.defaultPrevented]).toEqual([true, false]);
    expect(takeEarlyKeys().map((h) => h.key)).toEqual(['k', '/']);
    const late = press({ key: 'k', ctrlKey: true });
    expect(late.defaultPrevented).toBe(false);
    expect(takeEarlyKeys()).toEqual([]);
  });
});
