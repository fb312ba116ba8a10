// What the sign-in screen decides apart from drawing: how a sign-in error
// reads (a consent problem, a cancellation or plain), the page switches for
// demonstrations and tests, the application id check, the sign-in action with
// its simulated consent refusal, and the wait for the first data after a
// sign-in that ends in the first run.
import type { AppState } from '../state/core/records';
import { appLog } from '../shell/applog';
import { areasWired } from '../layout/frame';
import { currentLang, t } from '../shell/lang';
import { BUILT_IN_CLIENT_ID } from './access';
import { accessAuth, accessEngine, consentHooks, signInAction, type ConsentHooks, type SignedAccount } from './engine';
import { beginFirstRun, detectPath, setItAddress } from './firstrun';

export type ConsentProblem = 'admin' | 'declined';

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === 'string' ? e : String(e ?? ''));

export function consentProblem(error: unknown): ConsentProblem | null {
  const text = messageOf(error).replace(/^Error: /, '');
  if (text.startsWith('admin_consent_required:')) return 'admin';
  if (text.startsWith('consent_declined:')) return 'declined';
  if (/\b(AADSTS65001|AADSTS90094|AADSTS90095)\b/.test(text)) return 'admin';
  if (/\bAADSTS65004\b/.test(text)) return 'declined';
  return null;
}

export function isCancelled(error: unknown): boolean {
  return /^(Error: )?cancelled: /.test(messageOf(error));
}

export { messageOf as errorMessage };

// ---------------------------------------------------------------- page switches

export interface PageSwitches {
  consentRequired: string | null;
  consentGranted: boolean;
  noClientId: boolean;
  signInError: string | null;
}

export function pageSwitches(search: string): PageSwitches {
  const q = new URLSearchParams(search);
  return {
    consentRequired: q.has('consentRequired') ? (q.get('consentRequired') ?? '') : null,
    consentGranted: q.has('consentGranted'),
    noClientId: q.has('noClientId'),
    signInError: q.has('signInError') ? (q.get('signInError') ?? '') : null,
  };
}

export interface Where {
  inHost: boolean;
  e2e: boolean;
  switches: PageSwitches;
}

export function localStartOffered(w: Where): boolean {
  return w.inHost || w.e2e || w.switches.noClientId || w.switches.consentRequired !== null;
}

/** The configured application id: empty when none, null when it cannot tell. */
export async function applicationId(w: Where): Promise<string | null> {
  if (w.switches.noClientId) return '';
  if (w.switches.consentRequired !== null) return BUILT_IN_CLIENT_ID;
  if (!w.inHost) return null;
  const auth = accessAuth();
  if (!auth) return null;
  try {
    return (await auth.getConfig()).clientId ?? '';
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------- simulated consent

export const SIM_PENDING = 'drovanta-projects:sim-pending';
export const CONSENT_REQUEST = 'drovanta-projects:consent-request';
export const IT_REQUEST = 'drovanta-projects:it-request';
export const SIM_TENANT = '7c1e5a90-4b2d-4f3e-9a61-0d8b2c4e6f17';

const SIM_PEOPLE: Record<'de' | 'en', { name: string; email: string }> = {
  de: { name: 'Jana Hofer', email: 'jana.hofer@vermessung-hofer.de' },
  en: { name: 'Emma Clarke', email: 'emma.clarke@clarke-surveying.co.uk' },
};
const SIM_DOMAINS = ['vermessung-hofer.de', 'clarke-surveying.co.uk'];

function simPerson(): { name: string; email: string } {
  return SIM_PEOPLE[currentLang() === 'en' ? 'en' : 'de'];
}

function store(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The sign-in failure the page switch `consentRequired` stands for. */
export function simulatedConsentError(value: string): Error {
  if (value === 'blocked') return new Error('consent_declined: access_denied: error_subcode=cancel');
  store()?.setItem(SIM_PENDING, '1');
  const p = simPerson();
  return new Error(
    `admin_consent_required: approval missing for ${p.email} (tenant ${SIM_TENANT}) – invalid_grant: AADSTS65001: The user or administrator has not consented to use the application.`,
  );
}

/** The consent hooks the sample data uses when no sync engine registered its own. */
export function simulatedConsent(switches: PageSwitches): ConsentHooks {
  return {
    pending: async () => {
      if (switches.consentRequired === 'blocked' || store()?.getItem(SIM_PENDING) !== '1') return null;
      const p = simPerson();
      return { tenantId: SIM_TENANT, userId: 'sim', name: p.name, email: p.email, scopes: [] } satisfies SignedAccount;
    },
    check: async () => switches.consentGranted,
    consentSelf: async () => {
      throw new Error('admin_consent_required: consent_declined: access_denied: error_subcode=cancel');
    },
    tenantOf: async (email) => (SIM_DOMAINS.some((d) => email.toLowerCase().endsWith(`@${d}`)) ? SIM_TENANT : null),
    accountHint: async () => null,
  };
}

/** The consent hooks in force: the engine's, else the simulated ones under the page switch. */
export function activeConsent(switches: PageSwitches): ConsentHooks | null {
  return consentHooks() ?? (switches.consentRequired !== null ? simulatedConsent(switches) : null);
}

// ---------------------------------------------------------------- the sign-in action

export interface SignInStore {
  getState(): AppState;
  mutate(label: string, recipe: (draft: AppState) => unknown, options?: { undoable?: boolean }): void;
  applyExternal(recipe: (draft: AppState) => unknown): void;
}

/**
 * Signs in: the sync engine's sign-in when one is registered, else only marks
 * the state signed in. The page switches turn it into a consent refusal or a
 * plain failure.
 */
export async function runSignIn(s: SignInStore, switches: PageSwitches): Promise<void> {
  // On a start that shows this screen the sync engine registers its sign-in a moment after the
  // screen is up; a sign-in in that moment waits for it instead of signing in without it.
  await areasWired();
  if (switches.consentRequired !== null && !consentHooks()) throw simulatedConsentError(switches.consentRequired);
  if (switches.signInError !== null) throw new Error(switches.signInError);
  const action = signInAction();
  if (action) {
    const standIn = action.adopts ? null : standInSignIn(s);
    if (standIn) await standIn();
    else await action.login();
    return;
  }
  s.mutate(t('shell.signedIn'), (d) => void (d.signedIn = true), { undoable: false });
}

/**
 * Until the engine adopts the account itself: signs in through the host with
 * the account hint, then puts the account into the state as the Microsoft
 * account and its person as me, in one external change.
 */
export function standInSignIn(s: Pick<SignInStore, 'applyExternal'>): (() => Promise<SignedAccount>) | null {
  const auth = accessAuth();
  if (!auth?.login) return null;
  const login = auth.login.bind(auth);
  return async () => {
    const hint = await consentHooks()?.accountHint().catch(() => null) ?? null;
    const account = await login(hint);
    await accessEngine()?.adopt?.(account);
    adoptAccount(s, account);
    return account;
  };
}

export function adoptAccount(s: Pick<SignInStore, 'applyExternal'>, account: SignedAccount): void {
  s.applyExternal((d) => {
    const id = account.userId ? `u-${account.userId}` : 'u-me';
    d.graph = { ...(d.graph ?? {}), account };
    if (!d.people.some((p) => p.id === id)) {
      const name = account.name || account.email;
      const initials = name.split(/\s+/).filter(Boolean).slice(0, 2).map((w) => w[0]!.toUpperCase()).join('');
      d.people.push({ id, name, initials, email: account.email, title: '', graph: { id: account.userId } } as AppState['people'][number]);
    }
    d.me = id;
    d.signedIn = true;
  });
}

// ---------------------------------------------------------------- after the sign-in

export type AfterPath = 'auto' | 'local' | 'demo';

export const POLL_MS = 150;
export const GIVE_UP_MS = 120_000;

export function dataReady(state: AppState, path: AfterPath): boolean {
  if (!state.me || !state.people.some((p) => p.id === state.me)) return false;
  if (path === 'auto' && state.graph && !state.graph.lastSync) return false;
  return true;
}

export interface AfterDeps extends Pick<SignInStore, 'getState' | 'mutate'> {
  wait?: (ms: number) => Promise<void>;
  now?: () => number;
  storage?: Storage | null;
}

/** Waits for the data, then begins the first run on the path that fits. */
export async function afterSignIn(path: AfterPath, deps: AfterDeps): Promise<void> {
  const wait = deps.wait ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const now = deps.now ?? Date.now;
  const start = now();
  while (!dataReady(deps.getState(), path)) {
    if (now() - start >= GIVE_UP_MS) {
      appLog('warn', 'einrichtung', `erster Abgleich nach ${Math.round((now() - start) / 1000)} s nicht fertig – Weg ohne gelesene Einrichtungsdatei gewählt`);
      break;
    }
    await wait(POLL_MS);
  }
  const storage = deps.storage === undefined ? store() : deps.storage;
  let itAddress = '';
  if (path === 'auto') {
    try {
      const raw = storage?.getItem(IT_REQUEST);
      const parsed = raw ? (JSON.parse(raw) as { address?: unknown; email?: unknown }) : null;
      itAddress = typeof parsed?.address === 'string' ? parsed.address : typeof parsed?.email === 'string' ? parsed.email : '';
    } catch {
      itAddress = '';
    }
  }
  deps.mutate(
    t('firstRun.title'),
    (d) => {
      const at = new Date(now());
      beginFirstRun(d, path === 'demo' ? 'demo' : detectPath(d, path === 'local'), at);
      if (itAddress) setItAddress(d, itAddress);
    },
    { undoable: false },
  );
  if (path === 'auto') {
    storage?.removeItem(IT_REQUEST);
    storage?.removeItem(CONSENT_REQUEST);
  }
}
