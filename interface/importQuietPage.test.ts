// @vitest-environment jsdom
// Importing a module of the interface in a page adds no listener and sets no
// timer: listeners, timers and registrations start in the boot's wiring step
// or in a view's mount.
import { describe, expect, it } from 'vitest';
import { importAll } from './shell/testing/importAll';

describe('importing the interface in a page', () => {
  it('adds no listener to the window or the document and sets no timer', async () => {
    const report = await importAll([window, document]);
    expect(report.failed).toEqual([]);
    expect(report.listeners).toEqual([]);
    expect(report.timers).toEqual([]);
  }, 180_000);
});
