import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { closeDialog, openDialog, openDialogRequest } from './overlays';
import { dismissToast, getToasts, holdToasts, showToast } from './toasts';
import { drawerOpen, paletteOpen, setDrawer, setPalette } from './uiState';
import { isLocationText } from './palette/location';

const texts = () => getToasts().map((t) => t.text);
const undo = { label: 'Undo', run: () => {} };

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    for (const t of getToasts()) dismissToast(t.id);
    holdToasts(false);
    vi.useRealTimers();
  });

  it('show at most three: a fourth pushes out the oldest', () => {
    for (const text of ['a', 'b', 'c', 'd']) showToast(text);
    expect(texts()).toEqual(['b', 'c', 'd']);
  });

  it.each([
    ['without an action', undefined, 3200],
    ['with an action', undo, 6000],
  ])('%s stay %i ms', (_kind, action, ms) => {
    showToast('x', action);
    vi.advanceTimersByTime(ms - 1);
    expect(texts()).toEqual(['x']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it('while held stay past their time and go at most a second after release', () => {
    showToast('x');
    holdToasts(true);
    vi.advanceTimersByTime(10_000);
    expect(texts()).toEqual(['x']);
    holdToasts(false);
    vi.advanceTimersByTime(999);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it('dismissing the last one ends the holding', () => {
    const id = showToast('x');
    holdToasts(true);
    dismissToast(id);
    showToast('y');
    vi.advanceTimersByTime(3200);
    expect(texts()).toEqual([]);
  });
});

describe('openDialog', () => {
  it('closes the palette and the drawer', () => {
    setPalette(true);
    setDrawer(true);
    expect([paletteOpen(), drawerOpen()]).toEqual([true, true]);
    openDialog({ type: 'new-project' });
    expect(paletteOpen()).toBe(false);
    expect(drawerOpen()).toBe(false);
    expect(openDialogRequest()?.type).toBe('new-project');
    closeDialog();
    expect(openDialogRequest()).toBeNull();
  });
});

describe('isLocationText', () => {
  it.each([
    ['"C:\\a b"', true],
    ['  "\\\\server\\share\\Plan.pdf"  ', true],
    ['https://contoso.sharepoint.com/sites/x', true],
    ['D:/Projekte', true],
    ['""', false],
    ['https://a.example/x\nhttps://b.example/y', false],
    ['"C:\\a\nb"', false],
    ['Plan.pdf', false],
  ])('%j → %s', (text, ok) => {
    expect(isLocationText(text)).toBe(ok);
  });
});
