import { afterEach, describe, expect, it, vi } from 'vitest';
import { emptyState, type AppState, type FileNode } from '../state/core/records';
import { createCopyProgress } from './copyProgress';
import { clearFinishedTransfers, dismissTransfer, getTransfers, mirrorTransfers, resetTransfersForTests, startTransfer, transferFraction } from './transfers';

afterEach(() => {
  resetTransfersForTests();
  vi.useRealTimers();
});

describe('the transfers list', () => {
  it('keeps the 30 newest finished entries and every running one', () => {
    const running = startTransfer({ name: 'lang', kind: 'download' });
    for (let i = 0; i < 31; i++) startTransfer({ name: `f${i}`, kind: 'copy' }).done();
    const names = getTransfers().map((e) => e.name);
    expect(names).toContain('lang');
    expect(names).not.toContain('f0');
    expect(names).toContain('f1');
    expect(getTransfers().filter((e) => e.state === 'done').length).toBe(30);
    running.done();
  });

  it('ignores progress after done and a second end; a failure keeps a short text', () => {
    const a = startTransfer({ name: 'a', kind: 'download', total: 10 });
    a.progress(4);
    a.done({ path: '/d/a' });
    a.progress(7);
    a.fail('later');
    const e = getTransfers()[0];
    expect(e).toMatchObject({ state: 'done', loaded: 10, path: '/d/a' });
    expect(transferFraction(e)).toBe(1);
    const b = startTransfer({ name: 'b', kind: 'upload' });
    b.fail(new Error('Error: Laufwerk weg'));
    expect(getTransfers()[0].error).toBe('Laufwerk weg');
  });

  it('a dismissed mirrored entry of the main window never comes back', () => {
    const e = { id: 'tr1', name: 'Kopie', kind: 'copy' as const, state: 'done' as const, loaded: 1, startedAt: 1 };
    mirrorTransfers([e]);
    expect(getTransfers()[0].id).toBe('fenster:tr1');
    dismissTransfer('fenster:tr1');
    mirrorTransfers([e]);
    expect(getTransfers()).toEqual([]);
    clearFinishedTransfers();
  });
});

describe('copy progress', () => {
  const MiB = 1024 * 1024;
  const state = (sizes: number[]): AppState => ({
    ...emptyState(),
    files: sizes.map((size, i) => ({ id: `f${i}`, rootId: 'r', parentId: null, name: `f${i}`, kind: 'file', size }) as FileNode),
  });
  const progress = (s: AppState, counter: () => Promise<unknown> = async () => 0) =>
    createCopyProgress({ state: () => s, deviceId: 'd', t: (k, v) => `${k}${v ? JSON.stringify(v) : ''}`, counter });

  it.each([
    [10, 1, true],
    [20, 1, false],
    [1, 20, false],
  ])('%i items of %i MiB item by item are quiet: %s', (count, mib, quiet) => {
    const sizes = Array.from({ length: count }, () => mib * MiB);
    progress(state(sizes)).perItem(sizes.map((_, i) => ({ id: `f${i}`, op: 'copy' })));
    expect(!!getTransfers()[0].quiet).toBe(quiet);
  });

  it('a host copy whose counter passes the expected size turns indeterminate; a failed step fails the entry', async () => {
    vi.useFakeTimers();
    let count = 0;
    const p = progress(state([100]), async () => count);
    const done = p.tracked([{ id: 'f0', op: 'copy', from: '/a/f0', to: '/b/f0' }], undefined, async () => {
      count = 50;
      await vi.advanceTimersByTimeAsync(300);
      expect(getTransfers()[0].total).toBe(100);
      count = 500;
      await vi.advanceTimersByTimeAsync(300);
      await vi.advanceTimersByTimeAsync(300);
      return [{ ok: true }, { ok: false, error: 'Laufwerk voll' }, { ok: true }];
    });
    await done;
    const e = getTransfers()[0];
    expect(e.total).toBeUndefined();
    expect(e).toMatchObject({ state: 'error', error: 'Laufwerk voll', name: 'drives.copyingTo{"target":"b"}' });
  });
});
