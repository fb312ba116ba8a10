// The title bar's account menu: who is signed in, the theme, the settings,
// setup, automations, the tour and access, updates, the about box, the log
// bundle, reloading from Microsoft 365, resetting the sample data and signing
// out. Which entries show depends on the mode (demo or real), the desktop host
// and an attached account.
import { Moon, Sun } from 'lucide-react';
import type { MenuEntries } from '../kit/menu';
import type { KitStore } from '../kit/storeLink';
import type { AppState } from '../state/core/records';
import { t } from '../shell/lang';

/** The UI value "appUpdate": the update client's offer; absent means idle. */
export interface UpdateOffer {
  phase: string;
  current: string;
  channel: string;
  version?: string;
}

export const IDLE_UPDATE: UpdateOffer = { phase: 'idle', current: '', channel: '' };

/**
 * What other parts bring to the menu. The first run, the rebuild question and
 * the update check belong to their own parts; an entry whose service is not
 * there is left out rather than shown without effect.
 */
export interface AccountServices {
  reopenFirstRun?: (draft: AppState, now: Date) => void;
  confirmRebuild?: () => void;
  checkForUpdates?: () => void;
  /** The sign-out that knows the sync engine; without it signing out marks the state signed out. */
  signOut?: () => void | Promise<void>;
}

const services: AccountServices = {};

export function setAccountServices(next: AccountServices): void {
  Object.assign(services, next);
}

export interface AccountContext {
  email: string | null;
  theme: 'light' | 'dark';
  toggleTheme: () => void;
  mode: 'demo' | 'real';
  inHost: boolean;
  /** A Microsoft 365 account is attached to the state. */
  account: boolean;
  update: UpdateOffer;
}

export interface AccountActions {
  store: KitStore;
  openDialog: (request: { type: string; [k: string]: unknown }) => void;
  /** Whether a dialog type is there to open; the entries of missing ones are left out. */
  hasDialog: (type: string) => boolean;
  /** Shows a toast; answers its id when it can be taken away again. */
  toast: (text: string) => number | void;
  dismissToast?: (id: number) => void;
  confirm: (request: { title: string; confirm: string; lead?: string; danger?: boolean }) => Promise<boolean>;
  resetDemo: () => Promise<void>;
  saveLogBundle: (update: UpdateOffer) => Promise<{ path: string } | { error: string }>;
}

export function themeEntry(theme: 'light' | 'dark', toggle: () => void) {
  return theme === 'dark'
    ? { label: t('shell.lightTheme'), icon: <Sun size={15} aria-hidden="true" />, onSelect: toggle }
    : { label: t('shell.darkTheme'), icon: <Moon size={15} aria-hidden="true" />, onSelect: toggle };
}

/** Saves the diagnostic bundle with toasts before and after. */
export async function saveLogs(a: AccountActions, update: UpdateOffer): Promise<void> {
  const saving = a.toast(t('logzip.saving'));
  const result = await a.saveLogBundle(update);
  // The "being created" toast goes when the outcome is there.
  if (typeof saving === 'number') a.dismissToast?.(saving);
  if ('path' in result && result.path) a.toast(t('logzip.saved', { path: result.path }));
  else a.toast(t('logzip.failed', { error: ('error' in result && result.error) || '?' }));
}

/** Asks before the demo's sample data replaces every change. */
export async function resetSampleData(a: AccountActions, inHost: boolean): Promise<void> {
  const yes = await a.confirm({
    title: t('shell.resetSampleData2'),
    confirm: t('common.reset'),
    lead: t(inHost ? 'shell.allChangesInTheDemo' : 'shell.allChangesInThisBrowser'),
    danger: true,
  });
  if (!yes) return;
  await a.resetDemo();
  a.toast(t('shell.sampleDataRestored'));
}

/** Signing out: the sync engine's flow when there is one, else the state is marked signed out. */
export function signOut(store: KitStore): void {
  if (services.signOut) {
    void Promise.resolve(services.signOut()).catch((e) => console.error('Abmelden', e));
    return;
  }
  store.mutate(t('common.signOut'), (d) => void (d.signedIn = false), { undoable: false });
}

/** Without the entries left out, two dividers may meet or one may stand at an end: one at most between entries. */
function tidyDividers(entries: MenuEntries): MenuEntries {
  const out: Exclude<MenuEntries[number], null | undefined | false>[] = [];
  for (const e of entries) {
    if (!e) continue;
    if (e === 'divider' && (!out.length || out[out.length - 1] === 'divider')) continue;
    out.push(e);
  }
  if (out[out.length - 1] === 'divider') out.pop();
  return out;
}

export function accountEntries(c: AccountContext, a: AccountActions): MenuEntries {
  const demo = c.mode === 'demo';
  const dialog = (label: string, type: string) => (a.hasDialog(type) ? { label, opens: true, onSelect: () => a.openDialog({ type }) } : null);
  const reopen = services.reopenFirstRun;
  return tidyDividers([
    c.email ? { label: c.email, disabled: true } : null,
    c.email ? 'divider' : null,
    themeEntry(c.theme, c.toggleTheme),
    dialog(t('common.mySettings'), 'personal-setup'),
    dialog(t('common.companySettings'), 'company-setup'),
    !demo && reopen
      ? { label: t('einr.menu.reopen'), opens: true, onSelect: () => a.store.mutate(t('einr.menu.reopen'), (d) => reopen(d, new Date()), { undoable: false }) }
      : null,
    dialog(t('shell.automations'), 'automations'),
    c.inHost ? dialog(t('shell.connections'), 'connections') : null,
    'divider',
    dialog(t('help.tour'), 'tour'),
    dialog(t(c.mode === 'real' && !c.account ? 'access.connect' : 'access.title'), 'full-access'),
    ...(c.inHost
      ? ([
          'divider',
          c.update.phase === 'ready' && a.hasDialog('update')
            ? dialog(t('update.readyRestart'), 'update')
            : services.checkForUpdates
              ? { label: t('update.checkForUpdates'), onSelect: () => services.checkForUpdates?.() }
              : null,
        ] as const)
      : []),
    dialog(t('about.menu'), 'about'),
    c.inHost ? { label: t('logzip.save'), onSelect: () => void saveLogs(a, c.update) } : null,
    !demo && c.account && services.confirmRebuild ? { label: t('help.rebuild'), opens: true, onSelect: () => services.confirmRebuild?.() } : null,
    'divider',
    demo ? { label: t('shell.resetSampleData'), opens: true, onSelect: () => void resetSampleData(a, c.inHost) } : null,
    { label: t('common.signOut'), onSelect: () => signOut(a.store) },
  ]);
}

// ---------------------------------------------------------------- update offer

let offer: UpdateOffer = IDLE_UPDATE;
const offerListeners = new Set<() => void>();

/** The update client mirrors its state here as the UI value "appUpdate"; the title bar and this menu read it. */
export function setAppUpdate(next: UpdateOffer | null): void {
  offer = next ?? IDLE_UPDATE;
  for (const l of [...offerListeners]) l();
}

export function updateOffer(): UpdateOffer {
  return offer;
}

export function subscribeUpdateOffer(listener: () => void): () => void {
  offerListeners.add(listener);
  return () => offerListeners.delete(listener);
}
