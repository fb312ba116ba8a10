// Importing a module of the interface starts nothing: every module loads in
// node, outside a page (no window, document or location), and none sets a
// timer while it loads.
import { describe, expect, it } from 'vitest';
import { importAll } from './shell/testing/importAll';

describe('importing the interface outside a page', () => {
  it('loads every module without a window and sets no timer', async () => {
    expect(typeof window).toBe('undefined');
    expect(typeof document).toBe('undefined');
    const report = await importAll();
    expect(report.count).toBeGreaterThan(300);
    expect(report.failed).toEqual([]);
    expect(report.timers).toEqual([]);
  }, 180_000);
});
