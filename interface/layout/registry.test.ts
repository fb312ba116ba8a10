import { describe, expect, it, vi } from 'vitest';
import { hasCommand, loadPaletteSources, paletteSource, registerCommand, registerDialog, registerPaletteSource, registerTabTarget, registerView, runCommand, tabTargetOffer, viewLoader, dialogLoader } from './registry';
import type { DragPayload } from './dnd/engine';

const payload: DragPayload = { kind: 'file', items: [{ kind: 'file', id: 'f1', title: 'a.pdf' }] };

describe('the frame registry', () => {
  it('offers a tab only while its view is registered and tells every change', async () => {
    const { hasView, onViewsChange, tabOffered } = await import('./viewTable');
    const { baseTree } = await import('../state/domain/shared/testTree');
    const { helpGroups } = await import('./ShortcutHelp');
    const state = baseTree();
    const told = vi.fn();
    const stop = onViewsChange(told);
    const titles = () => helpGroups(false, (tab) => tabOffered(state, tab)).map((g) => g.title);
    expect(tabOffered(state, 'calendar')).toBe(false);
    const before = titles();
    const dispose = registerView('calendar', () => Promise.resolve({ default: () => null }));
    expect([hasView('calendar'), tabOffered(state, 'calendar'), told.mock.calls.length]).toEqual([true, true, 1]);
    expect(titles().length).toBe(before.length + 1);
    state.personalSetup = { u1: { hiddenTabs: ['calendar'] } as never };
    expect(tabOffered(state, 'calendar')).toBe(false);
    dispose();
    expect([hasView('calendar'), told.mock.calls.length]).toEqual([false, 2]);
    stop();
  });

  it('takes a key once; the disposer frees it, a stale disposer leaves the newer entry alone', async () => {
    const first = () => Promise.resolve({ default: () => null });
    const second = () => Promise.resolve({ default: () => null });
    const dispose = registerView('test-tab', first);
    expect(() => registerView('test-tab', second)).toThrow('view "test-tab" is registered twice');
    expect(viewLoader('test-tab')).toBe(first);
    dispose();
    expect(viewLoader('test-tab')).toBeUndefined();
    const again = registerView('test-tab', second);
    dispose();
    expect(viewLoader('test-tab')).toBe(second);
    again();
    const dialog = registerDialog('test-dialog', first);
    expect(dialogLoader('test-dialog')).toBe(first);
    dialog();
  });

  it('asks the tab targets of the tab in order and takes the first offer', () => {
    const none = registerTabTarget('a', 'test-tab', () => null);
    const other = registerTabTarget('b', 'other-tab', () => ({ label: 'other', run: () => {} }));
    const take = registerTabTarget('c', 'test-tab', (_p, { menu }) => ({ label: menu ? 'menu' : 'drop', run: () => {} }));
    expect(tabTargetOffer('test-tab', payload, { menu: false })?.label).toBe('drop');
    expect(tabTargetOffer('test-tab', payload, { menu: true })?.label).toBe('menu');
    expect(tabTargetOffer('empty-tab', payload, { menu: false })).toBeNull();
    for (const d of [none, other, take]) d();
  });

  it('loads the palette sources and leaves one that fails out', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const locate = () => null;
    const good = registerPaletteSource('good', () => Promise.resolve({ locate }));
    const bad = registerPaletteSource('bad', () => Promise.reject(new Error('gone')));
    await loadPaletteSources();
    expect(paletteSource('locate')).toBe(locate);
    expect(paletteSource('files')).toBeUndefined();
    expect(error).toHaveBeenCalledWith('Palette', expect.any(Error));
    good();
    bad();
    error.mockRestore();
  });

  it('runs a command only while it is registered', () => {
    const run = vi.fn();
    const dispose = registerCommand('test.command', run);
    expect(hasCommand('test.command')).toBe(true);
    runCommand('test.command', 'p1');
    expect(run).toHaveBeenCalledWith('p1');
    dispose();
    expect(hasCommand('test.command')).toBe(false);
    runCommand('test.command', 'p2');
    expect(run).toHaveBeenCalledTimes(1);
  });
});
