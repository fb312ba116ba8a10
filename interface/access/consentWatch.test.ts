import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { consentTenant, tenantOfAddress, watchConsent } from './consentWatch';

describe('tenant of the consent link', () => {
  it.each([
    ['anna@Muster-Bau.de', 'muster-bau.de'],
    [' anna@muster.co.uk ', 'muster.co.uk'],
    ['anna@gmail.com', 'organizations'],
    ['anna@GMX.at', 'organizations'],
    ['anna@t-online.de', 'organizations'],
    ['anna@localhost', 'organizations'],
    ['an na@muster.de', 'organizations'],
    ['anna@@muster.de', 'organizations'],
    ['', 'organizations'],
  ])('%j → %s', (address, tenant) => expect(tenantOfAddress(address)).toBe(tenant));

  it('prefers the pending account’s tenant, then the looked-up one', () => {
    expect(consentTenant('tid-pending', 'tid-found', 'a@muster.de')).toBe('tid-pending');
    expect(consentTenant(null, 'tid-found', 'a@muster.de')).toBe('tid-found');
    expect(consentTenant(null, null, 'a@muster.de')).toBe('muster.de');
  });
});

describe('consent watcher', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function focusTarget() {
    const listeners = new Set<() => void>();
    return {
      addEventListener: (_: string, f: () => void) => void listeners.add(f),
      removeEventListener: (_: string, f: () => void) => void listeners.delete(f),
      focus: () => listeners.forEach((f) => f()),
      size: () => listeners.size,
    };
  }

  it('checks at once, every two minutes and on focus; two focus events during a check run one', async () => {
    const target = focusTarget();
    let release: (v: boolean) => void = () => {};
    const check = vi.fn(() => new Promise<boolean>((r) => (release = r)));
    const checked: Date[] = [];
    const w = watchConsent({ check, onGranted: () => {}, focusTarget: target, onChecked: (d) => checked.push(d) });
    expect(check).toHaveBeenCalledTimes(1);
    release(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(checked).toHaveLength(1);
    target.focus();
    target.focus();
    expect(check).toHaveBeenCalledTimes(2);
    release(false);
    await vi.advanceTimersByTimeAsync(119_999);
    expect(check).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(3);
    w.stop();
    expect(target.size()).toBe(0);
  });

  it('a failing check counts as not yet; consent stops the watcher and says granted once', async () => {
    const target = focusTarget();
    const answers: (() => Promise<boolean>)[] = [() => Promise.reject(new Error('offline')), () => Promise.resolve(true)];
    const check = vi.fn(() => answers.shift()!());
    const granted = vi.fn();
    watchConsent({ check, onGranted: granted, focusTarget: target });
    await vi.advanceTimersByTimeAsync(0);
    expect(granted).not.toHaveBeenCalled();
    target.focus();
    await vi.advanceTimersByTimeAsync(0);
    expect(granted).toHaveBeenCalledTimes(1);
    expect(target.size()).toBe(0);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(check).toHaveBeenCalledTimes(2);
  });
});
