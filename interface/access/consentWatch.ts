// The consent panel's moving parts: which tenant the administrator consent
// link names, building that link (the host's answer first, the local one as
// the fallback), and the watcher that notices IT's approval by itself.

// First labels of consumer mail domains: such an address names no work directory.
const CONSUMER = new Set(['outlook', 'hotmail', 'live', 'msn', 'passport', 'windowslive', 'icloud', 'me', 'gmail', 'googlemail', 'proton', 'protonmail', 'yahoo', 'aol', 'gmx', 'web', 't-online']);
const ADDRESS = /^([^\s@]+)@((?:[A-Za-z0-9-]+\.)+[A-Za-z0-9-]+)$/;

/** The tenant a typed work address stands for: its domain, or "organizations" when it names none. */
export function tenantOfAddress(address: string): string {
  const m = ADDRESS.exec(address.trim());
  if (!m) return 'organizations';
  const domain = m[2]!.toLowerCase();
  return CONSUMER.has(domain.split('.')[0]!) ? 'organizations' : domain;
}

/** The tenant of the link: the pending account's, else the one found for the address, else from the address. */
export function consentTenant(pendingTenant: string | null | undefined, found: string | null | undefined, address: string): string {
  return pendingTenant || found || tenantOfAddress(address);
}

export interface ConsentWatch {
  /** Runs a check now, or joins the running one. */
  check(): Promise<boolean>;
  stop(): void;
}

/** What tells of the window gaining focus (the window itself, or a stand-in in tests). */
export interface FocusTarget {
  addEventListener(type: 'focus', listener: () => void): void;
  removeEventListener(type: 'focus', listener: () => void): void;
}

export interface WatchOptions {
  check: () => Promise<boolean>;
  onChecked?: (at: Date) => void;
  onGranted: () => void;
  every?: number;
  /** Where focus events come from (the window). */
  focusTarget?: FocusTarget | null;
  now?: () => Date;
}

export const CONSENT_CHECK_MS = 120_000;

/** Checks at once, every two minutes and on window focus; one check at a time, and a failed one counts as not yet. */
export function watchConsent(o: WatchOptions): ConsentWatch {
  let running: Promise<boolean> | null = null;
  let stopped = false;
  const now = o.now ?? (() => new Date());

  const check = (): Promise<boolean> => {
    if (stopped) return Promise.resolve(false);
    running ??= (async () => {
      let ok = false;
      try {
        ok = await o.check();
      } catch {
        ok = false;
      }
      if (stopped) return ok;
      o.onChecked?.(now());
      if (ok) {
        stop();
        o.onGranted();
      }
      return ok;
    })().finally(() => {
      running = null;
    });
    return running;
  };
  const onFocus = () => void check();
  const timer = setInterval(onFocus, o.every ?? CONSENT_CHECK_MS);
  const target = o.focusTarget === undefined ? (typeof window !== 'undefined' ? window : null) : o.focusTarget;
  target?.addEventListener('focus', onFocus);

  function stop() {
    if (stopped) return;
    stopped = true;
    clearInterval(timer);
    target?.removeEventListener('focus', onFocus);
  }

  void check();
  return { check, stop };
}
