// The desktop start: after the first frame the page entry calls `startDesktop`
// once. It takes over external links, installs the main window's close
// handler and starts the interface's background services one after the other;
// a part that fails is reported and the next one starts anyway. It also keeps
// the sign-in adapters through which views reach Microsoft sign-in.
import { useSyncExternalStore } from 'react';
import { meldeOeffnen, meldeStart } from '../shell/notices/hinweisMelden';
import { hostInvoke, shellBridge } from '../shell/hostShell';
import { t } from '../shell/lang';
import { ownWindow, scopeWindow, windowParam } from '../shell/page';
import { isAllowedExternal } from '../shell/external';
import { showToast } from '../layout/frame';
import { getPlatform } from '../state/platform/platform';
import { installDropGuard, installLinkHandling } from './links';

/** Reports a part of the start that failed; the console when even the notice fails. */
export function startFailed(part: string, error: unknown): void {
  try {
    meldeStart(part, error);
  } catch {
    console.error(`Start: ${part}`, error);
  }
}

/** Hands an address to the system's opener; a failure becomes a notice with a retry. */
export function openOrSay(url: string): void {
  const address = url.trim();
  if (!isAllowedExternal(address)) {
    console.warn('Adresse nicht geöffnet', address.slice(0, 40));
    return;
  }
  const platform = getPlatform();
  if (!platform) return;
  platform.openUrl(address).catch((e) => void meldeOeffnen(address, e, () => openOrSay(address)));
}

/** A host command for modules that cannot use the platform object; rejects without a host. */
export function nativeCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  return hostInvoke<T>(name, args ?? {});
}

// ---------------------------------------------------------------- sign-in adapters

export type SignInAdapter = Record<string, unknown>;
let signIn: SignInAdapter | null = null;
let consent: SignInAdapter | null = null;
const signInListeners = new Set<() => void>();

export function registerMicrosoftSignIn(adapter: SignInAdapter | null): void {
  signIn = adapter;
  for (const l of [...signInListeners]) l();
}

export function useMicrosoftSignIn(): SignInAdapter | null {
  return useSyncExternalStore(
    (l) => {
      signInListeners.add(l);
      return () => void signInListeners.delete(l);
    },
    () => signIn,
  );
}

export function registerMicrosoftConsent(adapter: SignInAdapter | null): void {
  consent = adapter;
}

export function getMicrosoftConsent(): SignInAdapter | null {
  return consent;
}

// ---------------------------------------------------------------- the start

/** The window that writes journal entries: a secondary window's label, a scope window, or "main". */
export function journalOwner(): string {
  const label = shellBridge()?.label;
  if (ownWindow && label && label !== 'main') return label;
  if (scopeWindow) return `bereich:${scopeWindow}`;
  if (windowParam) return windowParam;
  return 'main';
}

type StoreModule = typeof import('../state/core/store');

/** What the drafts' journal takes from the start: the store, the window that owns it, storage and texts. */
export interface DraftJournalDeps {
  getState: StoreModule['getState'];
  mutate: StoreModule['mutate'];
  persistNow(): Promise<void>;
  saveFailing(): boolean;
  getMode(): string;
  uid(prefix: string): string;
  owner(): string;
  storage(): Storage | null;
  toast(text: string): void;
  t(key: string, vars?: Record<string, string | number>): string;
}

/**
 * What the start runs of the areas, handed in by the entry (the start knows no
 * area itself): the mail drafts' journal and the file mirror.
 */
export interface DesktopParts {
  drafts: () => Promise<{
    bindDraftJournal(deps: DraftJournalDeps): void;
    hookPageEvents(): void;
    recoverDrafts(): unknown;
    flushOpenDrafts(): void;
  }>;
  files: () => Promise<{
    startFileSync(): Promise<unknown>;
    settled(): Promise<unknown>;
    installHostDrop(): void;
    startPageDrives(): unknown;
  }>;
  /** The local API's runtime: forwarded requests, prompts (main window in the desktop host). */
  api?: () => Promise<{ startApiBridge(): Promise<unknown> | unknown }>;
  /** The transfers list: the main window's own copies and moves, which its secondary windows mirror. */
  transfers?: () => Promise<{ localCopyTransfers(): unknown[]; subscribeTransfers(listener: () => void): () => void }>;
  /** The deletion consent of the file mirror, which the secondary windows' confirmations join. */
  deletes?: () => Promise<{ allowDeletes(ids: readonly string[], permanent?: boolean): void }>;
  /** The update client: status, schedule and progress (main window in the desktop host). */
  updates?: () => Promise<{ startUpdates(): Promise<unknown> }>;
}

type Drafts = Awaited<ReturnType<DesktopParts['drafts']>>;

function bindJournal(store: StoreModule, drafts: Drafts): void {
  drafts.bindDraftJournal({
    getState: store.getState,
    mutate: store.mutate,
    persistNow: store.persistNow,
    saveFailing: () => store.saveInfo().failing,
    getMode: () => store.getMode(),
    uid: store.uid,
    owner: journalOwner,
    storage: () => (typeof localStorage === 'undefined' ? null : localStorage),
    toast: (text) => showToast(text),
    t: (key, vars) => t(key, vars),
  });
  drafts.hookPageEvents();
}

let started: Promise<void> | null = null;

export function startDesktop(parts: DesktopParts): Promise<void> {
  started ??= run(parts);
  return started;
}

async function step(part: string, work: () => Promise<unknown> | unknown): Promise<void> {
  try {
    await work();
  } catch (e) {
    startFailed(part, e);
  }
}

async function run(parts: DesktopParts): Promise<void> {
  const platform = getPlatform();
  const inHost = platform?.kind === 'desktop' && shellBridge() !== null;
  // 1. Links: every window, desktop or browser, follows the same scheme rules;
  // only the desktop host has no second web view to give to window.open.
  if (typeof window !== 'undefined') {
    installLinkHandling(window, openOrSay, { replaceWindowOpen: inHost });
    installDropGuard(window);
    // Files from a file manager reach the page only through the shell.
    if (inHost) void parts.files().then((m) => m.installHostDrop());
  }

  const [store, drafts] = await Promise.all([import('../state/core/store'), parts.drafts()]);
  bindJournal(store, drafts);
  // 2. The test driver's handle.
  if (platform?.info.e2e) {
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    g.__drovantaTest = { ...(g.__drovantaTest ?? {}), store, platform, drafts };
  }
  // Drags reach the other windows from every window of the desktop host.
  if (inHost) await step('fenster', async () => (await import('./fenster')).windowDrag());
  // 3. Everything below belongs to the main window, which leads the secondary windows.
  if (ownWindow) return;
  const transfers = inHost && parts.transfers ? await parts.transfers().catch(() => null) : null;
  // The desktop tests start copies in the main window to see them in its secondary windows.
  if (transfers && platform?.info.e2e) {
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    g.__drovantaTest = { ...(g.__drovantaTest ?? {}), transfers };
  }
  // Loaded before the leader starts: a follower's confirmed deletions must be registered before
  // its change is applied, not one module load later.
  const deletes = inHost && parts.deletes ? await parts.deletes().catch(() => null) : null;
  const windows = inHost
    ? (await import('./fenster')).pageLeader(
        drafts,
        transfers ? { list: () => transfers.localCopyTransfers(), subscribe: (fn) => transfers.subscribeTransfers(fn) } : undefined,
        deletes ?? undefined,
      )
    : null;
  windows?.listenForWindows();
  // Self-update belongs to the main window alone, once the window protocol is there.
  const updates = parts.updates;
  if (inHost && updates && !platform?.info.mobile) void step('update', async () => (await updates()).startUpdates());

  // 4. Closing: drafts, the store, the file queue, the store again; then close or hide.
  if (inHost && platform?.window) {
    void platform.window
      .onCloseRequested(async () => {
        // While secondary windows are open the main window goes on leading them, hidden.
        if (windows?.hasProjectWindows()) {
          windows.noteMainClosed();
          return true;
        }
        try {
          drafts.flushOpenDrafts();
        } catch {
          // a draft that cannot be saved must not keep the window open
        }
        await store.flush();
        try {
          await (await parts.files()).settled();
        } catch (e) {
          console.error('Dateiabgleich', e);
        }
        await store.flush();
        try {
          return (await platform.background?.keep()) === true;
        } catch {
          return false;
        }
      })
      .catch((e) => console.error('Fenster', e));
  }

  // The rest runs on beside the page: the boot's later services need not wait for it.
  void background(store, drafts, parts);
}

async function background(store: StoreModule, drafts: Drafts, parts: DesktopParts): Promise<void> {
  const platform = getPlatform();
  // 6. The lazily loaded sections.
  await store.whenHydrated();
  // 7. The local API: requests from agent tools run against the loaded state.
  if (parts.api && platform?.kind === 'desktop' && shellBridge() !== null) await step('schnittstelle', async () => (await parts.api!()).startApiBridge());
  // 8. Drafts the state lacks.
  await step('entwuerfe', () => drafts.recoverDrafts());
  // 9. The file mirror. Under the end-to-end driver many tests set the host's roots
  // themselves, so there a test that leaves the roots to the program starts it.
  if (platform?.files) {
    const startMirror = async () => (await parts.files()).startFileSync();
    if (platform.info.e2e) {
      const g = globalThis as { __drovantaTest?: Record<string, unknown> };
      g.__drovantaTest = { ...(g.__drovantaTest ?? {}), startFileSync: startMirror };
    } else await step('dateien', startMirror);
  } else if (platform?.drives) {
    // Without a file mirror (the browser's demo drives) the drive list starts here.
    await step('laufwerke', async () => (await parts.files()).startPageDrives());
  }
}
