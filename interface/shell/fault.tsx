// What still works when everything else failed: the fault screen, the inline
// fault panel and the error boundary around the application and its views.
import { Component, useEffect, useRef, useState, type ErrorInfo, type ReactNode } from 'react';
import { appLog, errorText, flushLog } from './applog';
import { hostInvoke, shellBridge } from './hostShell';
import { initLang, t, useLang } from './lang';
import { PRODUCT_MARK } from './mark';
import { componentLines, errorMessage, errorReport, type FaultPlace } from './report';

export { errorReport } from './report';

/** Services the fault screen uses when they exist; the boot fills them in. */
export interface FaultServices {
  /** The host platform name ("linux", "windows", "mac" …), for the log folder hint. */
  platform?: string;
  /** Signs out of Microsoft 365 through the running sync engine. */
  graphLogout?: () => Promise<void>;
  /** Resets the store to the signed-out state and writes it. */
  resetSignedOut?: () => Promise<void> | void;
  flushState?: () => Promise<void>;
  /** Builds and saves the diagnostic bundle; answers {path} or {error}. */
  saveLogBundle?: (reason: string | undefined) => Promise<{ path?: string; error?: string }>;
}

export const faultServices: FaultServices = {};

/** A lookup that never throws: the fault screen must show even when the lookup fails. */
function tt(key: string, values?: Record<string, unknown>): string {
  try {
    return t(key, values);
  } catch {
    return key;
  }
}

/** Where this platform's host keeps app.log and auth.log, as the user would type it. */
export function logFolderText(platform: string | undefined): string {
  switch (platform) {
    case 'windows':
      return '%APPDATA%\\app.drovanta.projects\\';
    case 'mac':
      return '~/Library/Application Support/app.drovanta.projects/';
    default:
      return '~/.local/share/app.drovanta.projects/';
  }
}

/** Copies text through the clipboard interface, else through a temporary text area. */
export async function copyReportText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    try {
      const area = document.createElement('textarea');
      area.value = text;
      area.setAttribute('readonly', '');
      area.style.position = 'fixed';
      area.style.opacity = '0';
      document.body.appendChild(area);
      area.select();
      const ok = document.execCommand('copy');
      area.remove();
      return ok;
    } catch {
      return false;
    }
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function signOutAndReload(): Promise<void> {
  appLog('info', 'fehlerbild', 'Abmelden');
  try {
    if (faultServices.graphLogout) {
      try {
        await faultServices.graphLogout();
      } catch {
        await hostInvoke('graph_auth_logout');
      }
    } else if (shellBridge()) {
      await hostInvoke('graph_auth_logout');
    }
  } catch (e) {
    appLog('error', 'fehlerbild', `Abmelden: ${errorText(e)}`);
  }
  try {
    await faultServices.resetSignedOut?.();
    await sleep(300);
    await faultServices.flushState?.();
  } catch (e) {
    appLog('error', 'fehlerbild', `Abmelden: ${errorText(e)}`);
  }
  flushLog();
  location.reload();
}

/** Without a diagnostics module the bundle still goes out, with the small fallback summary. */
async function saveBundle(reason: string | undefined): Promise<{ path?: string; error?: string }> {
  if (faultServices.saveLogBundle) return faultServices.saveLogBundle(reason);
  const summary = { erstellt: new Date().toISOString(), fehlerseite: reason ?? null, uebersichtFehlt: true };
  try {
    const path = await hostInvoke<string | { path: string }>('app_log_bundle', { summary: JSON.stringify(summary, null, 2) });
    return { path: typeof path === 'string' ? path : path?.path };
  } catch (e) {
    const error = typeof e === 'string' ? e : errorText(e);
    appLog('error', 'protokoll', `ZIP: ${error}`);
    return { error };
  }
}

interface UpdateOffer {
  version: string;
}

function useUpdateOffer(): UpdateOffer | null {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  useEffect(() => {
    if (!shellBridge()) return;
    let live = true;
    (async () => {
      try {
        const status = await hostInvoke<{ supported?: boolean; ready?: { version?: string } | null }>('update_status');
        if (!status?.supported) return;
        let info = status.ready ?? null;
        if (!info) {
          try {
            info = await hostInvoke<{ version?: string } | null>('update_check');
          } catch {
            info = null;
          }
        }
        if (live && info?.version) setOffer({ version: info.version });
      } catch {
        // No offer.
      }
    })();
    return () => {
      live = false;
    };
  }, []);
  return offer;
}

/** Makes sure the fault screen's texts are there even when the boot failed before the language. */
function useFaultTexts(): void {
  useLang();
  useEffect(() => {
    if (t('fault.title') === 'fault.title') initLang(null).catch(() => {});
  }, []);
}

function CopyButton({ report }: { report: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button type="button" className="app-btn" onClick={async () => setCopied(await copyReportText(report))}>
      {copied ? tt('fault.copied') : tt('fault.copyReport')}
    </button>
  );
}

export interface FaultScreenProps {
  error: unknown;
  report: string;
  title?: string;
}

export function FaultScreen({ error, report, title }: FaultScreenProps) {
  useFaultTexts();
  const host = shellBridge() !== null;
  const offer = useUpdateOffer();
  const [installing, setInstalling] = useState(false);
  const [bundle, setBundle] = useState<string | null>(null);
  const reload = useRef<HTMLButtonElement>(null);
  useEffect(() => reload.current?.focus(), []);

  const install = async () => {
    setInstalling(true);
    try {
      await hostInvoke('update_install');
    } catch (e) {
      appLog('error', 'fehlerbild', `Update: ${typeof e === 'string' ? e : errorText(e)}`);
      setInstalling(false);
    }
  };

  const saveLogs = async () => {
    setBundle(tt('logzip.saving'));
    try {
      const reason = report.split('\n')[1];
      const answer = await saveBundle(reason);
      setBundle(answer.path ? tt('logzip.saved', { path: answer.path }) : tt('logzip.failed', { error: answer.error ?? '?' }));
    } catch (e) {
      setBundle(tt('logzip.failed', { error: errorText(e) }));
    }
  };

  return (
    <div className="dv-fault" role="alert">
      <div className="dv-fault-card">
        <div className="dv-fault-brand">
          <span className="dv-fault-mark">{PRODUCT_MARK}</span>
          <span className="dv-fault-word">drov:anta</span>
          <span className="dv-fault-product">Zivevuve</span>
        </div>
        <h1 className="dv-fault-title">{title ?? tt('fault.title')}</h1>
        <p className="dv-fault-lead">{tt('fault.lead')}</p>
        <pre className="dv-fault-error">{errorMessage(error)}</pre>
        {host && offer && (
          <div className="dv-fault-update">
            <span>{tt('fault.update', { version: offer.version })}</span>
            <button type="button" className="app-btn is-primary" disabled={installing} onClick={install}>
              {installing ? tt('fault.updating') : tt('fault.updateNow')}
            </button>
          </div>
        )}
        <div className="dv-fault-actions">
          <button ref={reload} type="button" className="app-btn is-primary" onClick={() => location.reload()}>
            {tt('fault.reload')}
          </button>
          <button type="button" className="app-btn" onClick={() => void signOutAndReload()}>
            {tt('fault.signOut')}
          </button>
          {host && (
            <button type="button" className="app-btn" onClick={saveLogs}>
              {tt('logzip.save')}
            </button>
          )}
          {host && (
            <button type="button" className="app-btn" onClick={() => hostInvoke('app_log_open_dir').catch(() => {})}>
              {tt('fault.openLogs')}
            </button>
          )}
          <CopyButton report={report} />
        </div>
        {bundle && <p className="dv-fault-status">{bundle}</p>}
        <p className="dv-fault-hint">
          {host
            ? `${tt('logzip.hint')} ${tt('fault.logsHint', { folder: logFolderText(faultServices.platform) })}`
            : tt('fault.hintWeb')}
        </p>
      </div>
    </div>
  );
}

export function InlineFault({ error, report, onRetry }: { error: unknown; report: string; onRetry: () => void }) {
  useFaultTexts();
  return (
    <div className="dv-fault-inline" role="alert">
      <h2 className="dv-fault-inline-title">{tt('fault.inlineTitle')}</h2>
      <pre className="dv-fault-error">{errorMessage(error)}</pre>
      <div className="dv-fault-actions">
        <button type="button" className="app-btn is-primary" onClick={onRetry}>
          {tt('fault.retry')}
        </button>
        <button type="button" className="app-btn" onClick={() => location.reload()}>
          {tt('fault.reload')}
        </button>
        <CopyButton report={report} />
      </div>
    </div>
  );
}

interface BoundaryProps {
  place: FaultPlace;
  inline?: boolean;
  children?: ReactNode;
}

interface BoundaryState {
  caught: { error: unknown } | null;
  componentStack: string | null;
}

/** Remembers the first render error of its children and shows the fault screen or the inline panel. */
export class FaultBoundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { caught: null, componentStack: null };

  static getDerivedStateFromError(error: unknown): Partial<BoundaryState> {
    return { caught: { error } };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    if (this.state.componentStack !== null) return;
    const stack = info.componentStack ?? '';
    this.setState({ componentStack: stack });
    appLog(
      'error',
      'fehlergrenze',
      `${this.props.place}: ${errorText(error)}\nKomponenten:\n${componentLines(stack).join('\n')}`,
    );
  }

  private retry = () => this.setState({ caught: null, componentStack: null });

  render(): ReactNode {
    const { caught, componentStack } = this.state;
    if (!caught) return this.props.children;
    const report = errorReport(this.props.place, caught.error, componentStack);
    return this.props.inline ? (
      <InlineFault error={caught.error} report={report} onRetry={this.retry} />
    ) : (
      <FaultScreen error={caught.error} report={report} />
    );
  }
}

export const TEST_FAULT_MESSAGE = 'Prüfauslöser: absichtlicher Renderfehler (DROVANTA_TEST_FAULT)';

/** Throws while rendering, so that the fault screen can be tried out. */
export function TestFault(): ReactNode {
  throw new Error(TEST_FAULT_MESSAGE);
}
