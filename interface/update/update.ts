// The update client of the desktop main window: reads the host's update status once, checks on a
// schedule, downloads through the host with a progress activity, installs, switches the channel
// and goes back to the previous release. It talks to the host through the window shell's command
// bridge directly; the platform object has no update part.
import { openDialog, showToast } from '../layout/frame';
import { mirrorSettled } from '../kit/shellLinks';
import { appLog } from '../shell/applog';
import { hostInvoke, shellBridge } from '../shell/hostShell';
import { currentLang, t } from '../shell/lang';
import { beginActivity, type ActivityHandle } from '../shell/notices/activities';
import { grundText } from '../shell/notices/hinweisMelden';
import { getPlatform } from '../state/platform/platform';
import { getUpdateState, readsState, setUpdateState, type UpdateInfo, type UpdateNotice, type UpdatePhase, type UpdateProgress } from './update-state';
import { updateReasonText } from './update-reason';

/** The download pages, per language, for copies that do not update themselves. */
export const DOWNLOAD_PAGE: Record<'de' | 'en', string> = {
  de: 'https://drovanta.app/de/download',
  en: 'https://drovanta.app/en/download',
};

/** What `update_status` answers. */
interface HostStatus {
  supported: boolean;
  reason?: string | null;
  channel: string;
  channelFixed: boolean;
  currentVersion: string;
  skip?: string | null;
  justUpdated?: UpdateNotice | null;
  ready?: UpdateInfo | null;
}

const FIRST_CHECK_MS = 20_000;
const PERIOD_TEST_MS = 10 * 60_000;
const PERIOD_STABLE_MS = 4 * 60 * 60_000;
const FOCUS_AFTER_TEST_MS = 2 * 60_000;
const FOCUS_AFTER_STABLE_MS = 60 * 60_000;

const BUSY: ReadonlySet<UpdatePhase> = new Set(['checking', 'downloading', 'installing']);

// A focus check counts from the last check begun; before the first one, from the page's start.
let lastCheckAt = Date.now();
let statusLoad: Promise<void> | null = null;
let starting: Promise<void> | null = null;
let periodic: ReturnType<typeof setInterval> | null = null;
let firstCheck: ReturnType<typeof setTimeout> | null = null;
let running: ActivityHandle | null = null;

/** Host errors arrive as strings; anything else thrown is turned into its message. */
function errorString(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The first line of an error, without "Error: ", at most 300 characters, "?" when empty. */
function errorLine(error: unknown): string {
  const line = errorString(error).replace(/^Error:\s*/, '').split('\n')[0].slice(0, 300);
  return line || '?';
}

const isStable = (channel: string) => channel === 'stable';

/** Reads the host's update status, once per page; a failed read is asked again by the next call. */
export function loadUpdateStatus(): Promise<void> {
  statusLoad ??= readStatus().catch((e: unknown) => {
    statusLoad = null;
    throw e;
  });
  return statusLoad;
}

async function readStatus(): Promise<void> {
  const status = await hostInvoke<HostStatus>('update_status');
  const ready = status.ready ?? undefined;
  const notice = status.justUpdated ?? undefined;
  setUpdateState({
    loaded: true,
    supported: status.supported === true,
    reason: status.reason ?? undefined,
    channel: status.channel ?? '',
    channelFixed: status.channelFixed === true,
    skip: status.skip ?? undefined,
    currentVersion: status.currentVersion ?? '',
    info: ready,
    phase: ready ? 'ready' : 'idle',
    notice,
  });
  const self = status.supported ? 'aktualisiert sich selbst' : `aktualisiert sich nicht selbst (${status.reason ?? '?'})`;
  appLog('info', 'update', `Version ${status.currentVersion}, Kanal ${status.channel}${status.channelFixed ? ' (fest)' : ''}, ${self}`);
  // The host hands the note of a just-taken update out once, so this toast shows once.
  if (notice) showToast(t('update.updatedTo', { version: notice.to }), { label: t('update.whatsNew'), run: () => openDialog({ type: 'update', notice: true }) });
}

/** The schedule of this page: status, progress events, and quiet checks later, periodically and on focus. */
export function startUpdates(): Promise<void> {
  starting ??= begin();
  return starting;
}

async function begin(): Promise<void> {
  await loadUpdateStatus();
  shellBridge()?.listen('update-progress', (payload) => {
    const progress = payload as UpdateProgress;
    setUpdateState({ phase: 'downloading', progress });
    running?.progress(progress.downloaded, progress.total ?? undefined);
  });
  if (!getUpdateState().supported) return;
  firstCheck = setTimeout(() => void checkForUpdates({ quiet: true }), FIRST_CHECK_MS);
  restartPeriodic();
  window.addEventListener('focus', onFocus);
}

function onFocus(): void {
  const { channel } = getUpdateState();
  if (Date.now() - lastCheckAt > (isStable(channel) ? FOCUS_AFTER_STABLE_MS : FOCUS_AFTER_TEST_MS)) void checkForUpdates({ quiet: true });
}

function restartPeriodic(): void {
  if (periodic !== null) clearInterval(periodic);
  periodic = setInterval(() => void checkForUpdates({ quiet: true }), isStable(getUpdateState().channel) ? PERIOD_STABLE_MS : PERIOD_TEST_MS);
}

/** Asks the host for a newer release. Quiet checks show no toast and open no dialog. */
export async function checkForUpdates({ quiet = false }: { quiet?: boolean } = {}): Promise<UpdateInfo | null> {
  if (!getUpdateState().loaded) {
    try {
      await loadUpdateStatus();
    } catch (e) {
      appLog('warn', 'update', `Stand nicht lesbar: ${errorString(e)}`);
      if (!quiet) showToast(t('update.checkFailed', { error: errorLine(e) }));
      return null;
    }
  }
  const before = getUpdateState();
  if (!before.supported) {
    if (!quiet) showToast(t('update.notAvailable', { reason: updateReasonText(before.reason) }), { label: t('update.openDownloads'), run: openDownloadPage });
    return null;
  }
  // A check already under way answers for this one too.
  if (BUSY.has(before.phase)) return before.info ?? null;

  lastCheckAt = Date.now();
  setUpdateState({ phase: 'checking', error: undefined, progress: undefined });
  const activity = beginActivity({ key: 'update', kind: 'update', bytes: true, logArea: 'update', retry: () => void checkForUpdates() });
  running = activity;
  try {
    const info = (await hostInvoke<UpdateInfo | null>('update_check', { manual: !quiet })) ?? null;
    activity.done();
    setUpdateState(info ? { phase: 'ready', info, progress: undefined } : { phase: 'current', info: undefined, progress: undefined });
    if (!quiet) {
      if (info) openDialog({ type: 'update' });
      else showToast(t('update.upToDate', { version: getUpdateState().currentVersion }));
    }
    return info;
  } catch (e) {
    const text = errorString(e);
    if (typeof navigator !== 'undefined' && navigator.onLine === false) activity.cancelled();
    else activity.fail(text);
    setUpdateState({ phase: getUpdateState().info ? 'ready' : 'error', error: text, progress: undefined });
    if (quiet) console.warn('Update-Suche', text);
    else showToast(t('update.checkFailed', { error: grundText(text) }), { label: t('hw.aus.erneut'), run: () => void checkForUpdates() });
    return null;
  } finally {
    if (running === activity) running = null;
  }
}

/** The store on disk, the file mirror's pending writes carried out, then the store again. */
async function saveEverything(): Promise<void> {
  const store = await import('../state/core/store');
  await store.flush();
  try {
    await mirrorSettled();
  } catch (e) {
    // Writes the mirror could not finish stay queued in the saved state; the update goes on.
    console.error('Dateiabgleich', e);
  }
  await store.flush();
}

/** The release the host holds ready, or none (also when the host cannot say). */
async function heldRelease(): Promise<UpdateInfo | undefined> {
  try {
    return (await hostInvoke<HostStatus>('update_status')).ready ?? undefined;
  } catch {
    return undefined;
  }
}

/** Installs the ready release; the program restarts on success. */
export async function installUpdate(): Promise<void> {
  if (getUpdateState().phase !== 'ready') return;
  setUpdateState({ phase: 'installing', error: undefined });
  try {
    await saveEverything();
    await hostInvoke('update_install');
  } catch (e) {
    const text = errorString(e);
    const ready = await heldRelease();
    setUpdateState({ phase: ready ? 'ready' : 'error', info: ready, error: text });
    showToast(t('update.installFailed', { error: grundText(text) }), ready ? { label: t('hw.aus.erneut'), run: () => void installUpdate() } : undefined);
  }
}

/** Switches the update channel; rejects with the host's error text. */
export async function setChannel(channel: string): Promise<void> {
  const s = getUpdateState();
  if (!s.supported || s.channelFixed || s.channel === channel) return;
  const answered = await hostInvoke<string>('update_set_channel', { channel });
  setUpdateState({ channel: typeof answered === 'string' ? answered : channel, info: undefined, error: undefined, progress: undefined, phase: 'idle' });
  if (starting) restartPeriodic();
  void checkForUpdates({ quiet: true });
}

/** The release the user may go back to: only one that reads the state tree of this version. */
export async function previousVersion(): Promise<UpdateInfo | null> {
  if (!getUpdateState().supported) return null;
  let info: UpdateInfo | null;
  try {
    info = (await hostInvoke<UpdateInfo | null>('update_previous')) ?? null;
  } catch (e) {
    console.warn('Vorige Version', errorString(e));
    return null;
  }
  if (!info) return null;
  const store = await import('../state/core/store');
  return readsState(info, store.getState().version) ? info : null;
}

/** Goes back to the previous release; the program restarts on success, a failure is passed on. */
export async function rollback(): Promise<void> {
  const s = getUpdateState();
  if (!s.supported || BUSY.has(s.phase)) return;
  setUpdateState({ phase: 'downloading', error: undefined, progress: undefined });
  try {
    await saveEverything();
    await hostInvoke('update_rollback');
  } catch (e) {
    const ready = await heldRelease();
    setUpdateState({ phase: ready ? 'ready' : 'idle', info: ready, error: errorString(e), progress: undefined });
    throw e;
  }
}

/** The program's download page in the current language. */
export function openDownloadPage(): void {
  const url = DOWNLOAD_PAGE[currentLang() === 'en' ? 'en' : 'de'];
  getPlatform()
    ?.openUrl(url)
    .catch((e: unknown) => console.warn('Download-Seite', errorString(e)));
}

/** Tests only: a page that has not started. */
export function resetUpdateClientForTests(): void {
  if (periodic !== null) clearInterval(periodic);
  periodic = null;
  if (firstCheck !== null) clearTimeout(firstCheck);
  firstCheck = null;
  if (typeof window !== 'undefined') window.removeEventListener('focus', onFocus);
  statusLoad = null;
  starting = null;
  running = null;
  lastCheckAt = Date.now();
}
