// The sign-in screen: welcome, the three ways to start (Microsoft 365, locally,
// sample data), the connect and consent pages, and while the first sync runs
// the connecting view. A successful start hands over to the first run.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Building2, Check, CloudCog, FlaskConical, HardDrive, LogIn } from 'lucide-react';
import { Button, useNow } from '../kit/primitives';
import { localeTag, t, useLang } from '../shell/lang';
import { inHost } from '../shell/page';
import { PRODUCT_MARK } from '../shell/mark';
import * as store from '../state/core/store';
import { getPlatform } from '../state/platform/platform';
import { accessEngine, usePullProgress } from './engine';
import { firstRunOf } from './firstrun';
import { localState, type SyncRoot } from './localmode';
import { ACCESS_GROUPS, adminConsentUrl, BUILT_IN_CLIENT_ID } from './access';
import { ConnectPanel } from './ConnectPanel';
import { GuidePreview } from './GuidePreview';
import { adminGuide, consentOnlyGuide, type ItGuide } from './itGuide';
import { ConsentPanel } from './ConsentPanel';
import {
  activeConsent,
  afterSignIn,
  applicationId,
  CONSENT_REQUEST,
  consentProblem,
  errorMessage,
  IT_REQUEST,
  isCancelled,
  localStartOffered,
  pageSwitches,
  runSignIn,
  type AfterPath,
  type ConsentProblem,
  type Where,
} from './signin';
import './access.css';

type ScreenState = 'welcome' | 'choose' | 'connect' | 'consent';

function stored(key: string): boolean {
  try {
    return !!localStorage.getItem(key);
  } catch {
    return false;
  }
}

function where(): Where {
  return { inHost, e2e: getPlatform()?.info.e2e === true, switches: pageSwitches(typeof location === 'undefined' ? '' : location.search) };
}

function startState(w: Where): ScreenState {
  if (localStartOffered(w) && stored(CONSENT_REQUEST)) return 'consent';
  if (localStartOffered(w) && stored(IT_REQUEST)) return 'connect';
  return 'welcome';
}

const after = (path: AfterPath) => afterSignIn(path, { getState: store.getState, mutate: store.mutate });

export default function SignIn({ connecting }: { connecting?: boolean }) {
  useLang();
  const w = useRef(where()).current;
  const [state, setState] = useState<ScreenState>(() => startState(w));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [problem, setProblem] = useState<ConsentProblem>('admin');
  const [noAppId, setNoAppId] = useState(false);
  const [consentGuide, setConsentGuide] = useState<ItGuide | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);

  useEffect(() => {
    let live = true;
    void applicationId(w).then((id) => {
      if (!live) return;
      if (id === '') setNoAppId(true);
      else if (id) setState((s) => (s === 'connect' ? 'choose' : s));
    });
    void activeConsent(w.switches)
      ?.pending()
      .then((account) => {
        if (live && account) setState((s) => (s === 'welcome' || s === 'choose' ? 'consent' : s));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [w]);

  useEffect(() => {
    (heading.current ?? document.querySelector<HTMLElement>('[data-consent-title]'))?.focus({ preventScroll: true });
  }, [state]);

  const failed = (e: unknown) => {
    if (isCancelled(e)) return;
    const p = consentProblem(e);
    if (p) {
      setProblem(p);
      setState('consent');
      return;
    }
    setError(errorMessage(e));
  };

  const microsoft = async () => {
    if (noAppId) {
      setState('connect');
      return;
    }
    setBusy(true);
    setError('');
    try {
      await runSignIn(store, w.switches);
      void after('auto');
    } catch (e) {
      failed(e);
    } finally {
      setBusy(false);
    }
  };

  const local = async () => {
    setBusy(true);
    try {
      const platform = getPlatform();
      const roots = await Promise.resolve(platform?.files?.syncRoots?.())
        .then((r) => (Array.isArray(r) ? (r as SyncRoot[]) : []))
        .catch(() => [] as SyncRoot[]);
      const info = platform?.info ?? { deviceId: '', hostName: '', userName: '' };
      store.startReal(localState(info, roots, t('localMode.companyName')));
      await after('local');
    } finally {
      setBusy(false);
    }
  };

  const demo = async () => {
    const s = store.getState();
    if (store.getMode() === 'demo' && s.people.length && firstRunOf(s)) {
      store.mutate(t('shell.signedIn'), (d) => void (d.signedIn = true), { undoable: false });
      return;
    }
    await store.startDemo();
    await after('demo');
  };

  const cancel = () => accessEngine()?.cancelLogin();

  // Signing in again from the consent page; a cancelled sign-in says so here.
  const retry = async () => {
    setBusy(true);
    setError('');
    try {
      await runSignIn(store, w.switches);
      void after('auto');
    } catch (e) {
      if (isCancelled(e)) setError(t('consent.cancelled'));
      else failed(e);
    } finally {
      setBusy(false);
    }
  };

  // Signing in with the configuration IT's reply just saved.
  const signInFromConnect = async () => {
    setError('');
    try {
      await runSignIn(store, w.switches);
      void after('auto');
    } catch (e) {
      if (isCancelled(e)) setError(t('consent.cancelled'));
      else failed(e);
    }
  };
  const itWaiting = state === 'connect' && stored(IT_REQUEST);

  if (connecting) return <Connecting />;

  const offered = localStartOffered(w);
  const demoOption = <Option way="demo" icon={<FlaskConical size={20} aria-hidden="true" />} title={t('welcome.demo')} hint={t('welcome.demoHint')} onClick={demo} disabled={busy} />;
  const localOption = <Option way="local" icon={<HardDrive size={20} aria-hidden="true" />} title={t('welcome.local')} hint={t('welcome.localHint')} onClick={local} disabled={busy} />;

  let page: ReactNode;
  if (state === 'welcome') {
    page = (
      <>
        <h1 ref={heading} tabIndex={-1}>{t('welcome.title')}</h1>
        <p className="si-lead">{t('welcome.lead')}</p>
        <ul className="si-points">
          {(['welcome.point1', 'welcome.point2', 'welcome.point3'] as const).map((k) => (
            <li key={k}>
              <Check size={16} aria-hidden="true" />
              {t(k)}
            </li>
          ))}
        </ul>
        <div className="si-actions">
          <Button variant="primary" id="si-start" onClick={() => setState('choose')}>
            {t('welcome.start')}
          </Button>
        </div>
      </>
    );
  } else if (state === 'choose') {
    page = (
      <>
        <h1 ref={heading} tabIndex={-1}>{t('welcome.signInTitle')}</h1>
        <div className="si-options">
          <Option way="microsoft" primary icon={<LogIn size={20} aria-hidden="true" />} title={busy ? t('welcome.signingIn') : t('welcome.microsoft')} hint={t('welcome.microsoftHint')} onClick={microsoft} disabled={busy} />
          {offered && !noAppId && localOption}
          {demoOption}
        </div>
        {busy && inHost && (
          <div className="si-hint" role="status">
            <span>{t('anm.signin.browserHint')}</span>
            <Button onClick={cancel}>{t('anm.signin.cancel')}</Button>
          </div>
        )}
        {error && (
          <div className="si-error" role="alert">
            <strong>{t('welcome.signInFailed')}</strong>
            <span>{error}</span>
            {inHost && <span className="si-small">{t('welcome.signInFailedHint')}</span>}
          </div>
        )}
        {offered && noAppId && (
          <button type="button" className="si-link" onClick={local} disabled={busy}>
            {t('connect.local')}
          </button>
        )}
        <div className="si-actions">
          <Button variant="ghost" onClick={() => setState('welcome')}>
            {t('common.back')}
          </Button>
        </div>
      </>
    );
  } else if (state === 'connect') {
    page = (
      <>
        <h1 ref={heading} tabIndex={-1}>{t(itWaiting ? 'connect.waitingTitle' : 'connect.title')}</h1>
        {!itWaiting && <p className="si-lead">{t('connect.lead')}</p>}
        <ConnectPanel switches={w.switches} onSignIn={signInFromConnect} busy={busy} />
        <Meanwhile error={error} onBack={() => setState('choose')}>
          {demoOption}
          {offered && localOption}
        </Meanwhile>
      </>
    );
  } else {
    page = (
      <>
        <ConsentPanel problem={problem} switches={w.switches} onRetry={retry} onConnected={() => void after('auto')} onGuide={setConsentGuide} busy={busy} />
        <Meanwhile error={error} onBack={() => setState('choose')}>
          {demoOption}
          <Option icon={<Building2 size={20} aria-hidden="true" />} title={t('consent.ownRegistration')} hint={t('connect.lead')} onClick={() => setState('connect')} disabled={busy} />
        </Meanwhile>
      </>
    );
  }

  const aside =
    state === 'connect' || state === 'consent' ? (
      <div className="si-aside">
        <GuidePreview guide={state === 'connect' ? adminGuide(null, ACCESS_GROUPS.filter((g) => g.admin)) : (consentGuide ?? consentOnlyGuide(null, BUILT_IN_CLIENT_ID, adminConsentUrl({ clientId: BUILT_IN_CLIENT_ID })))} />
      </div>
    ) : (
      <WorkspaceSketch />
    );
  return (
    <Screen state={state} problem={state === 'consent' ? problem : undefined} aside={aside}>
      {page}
    </Screen>
  );
}

/** The sign-in screen's frame for every state: the product mark above the page, and what stands beside it. */
function Screen({ state, problem, aside, children }: { state: string; problem?: ConsentProblem; aside?: ReactNode; children: ReactNode }) {
  return (
    <div className="si-screen" data-signin-state={state} data-problem={problem}>
      <section className="si-main">
        <div className="si-mark">{PRODUCT_MARK}</div>
        {children}
      </section>
      {aside}
    </div>
  );
}

/** A sketch of the workspace beside the welcome and the choice: decoration only. */
function WorkspaceSketch() {
  return (
    <div className="si-aside" aria-hidden="true">
      <div className="si-aside-card">
        <div className="si-mock-side">
          {[70, 52, 64, 45, 58].map((w, i) => (
            <span key={i} className={i === 1 ? 'is-on' : ''} style={{ width: `${w}%` }} />
          ))}
        </div>
        <div className="si-mock-main">
          <div className="si-mock-tabs">
            {[0, 1, 2, 3].map((i) => (
              <span key={i} className={i === 0 ? 'is-on' : ''} />
            ))}
          </div>
          {[88, 76, 82, 60].map((w, i) => (
            <span key={i} className="si-mock-row" style={{ width: `${w}%` }} />
          ))}
        </div>
      </div>
    </div>
  );
}

function Option({ way, icon, title, hint, onClick, disabled, primary }: { way?: string; icon: ReactNode; title: string; hint: string; onClick: () => unknown; disabled?: boolean; primary?: boolean }) {
  return (
    <button type="button" data-way={way} className={`si-option${primary ? ' is-primary' : ''}`} onClick={() => void onClick()} disabled={disabled}>
      <span className="si-option-icon">{icon}</span>
      <span className="si-option-text">
        <span className="si-option-title">{title}</span>
        <span className="si-option-hint">{hint}</span>
      </span>
    </button>
  );
}

function Connecting() {
  const now = useNow(1000);
  const progress = usePullProgress();
  const error = store.useSelect((s) => (s.graph?.error ? String(s.graph.error) : ''));
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus({ preventScroll: true }), []);
  let step = '';
  if (progress.step) {
    const name = t(`sync.step.${progress.step}`);
    step = progress.count ? t('sync.stepCount', { step: name, count: progress.count.toLocaleString(localeTag()) }) : `${name} …`;
    const seconds = Math.floor((now.getTime() - progress.at) / 1000);
    if (progress.at && seconds >= 20) step += ` · ${seconds} s`;
  }
  const failed = !!error && !progress.step;
  const signOut = async () => {
    await accessEngine()?.logout?.();
    await store.resetSignedOut();
  };
  return (
    <Screen state="connecting">
      <h1 ref={heading} tabIndex={-1}>{t('welcome.connecting')}</h1>
      <p className="si-lead">{t('welcome.connectingHint')}</p>
      {failed ? (
        <div className="si-error" role="alert">
          <span>{t('sync.connectFailed', { error })}</span>
          <div className="si-actions">
            <Button variant="primary" onClick={() => accessEngine()?.syncNow?.()}>
              {t('sync.connectRetry')}
            </Button>
            <Button onClick={signOut}>{t('fault.signOut')}</Button>
          </div>
        </div>
      ) : (
        <>
          <div className="si-busy" role="progressbar" aria-label={t('welcome.connecting')}>
            <span />
          </div>
          <p className="si-step" role="status">
            {step}
          </p>
        </>
      )}
    </Screen>
  );
}

/** Below the connect and consent pages: the sign-in error, the ways to go on meanwhile, and back. */
function Meanwhile({ error, onBack, children }: { error: string; onBack: () => void; children: ReactNode }) {
  return (
    <>
      {error && (
        <div className="si-error" role="alert">
          <strong>{t('welcome.signInFailed')}</strong>
          <span>{error}</span>
        </div>
      )}
      <h2 className="cp-meanwhile">
        <CloudCog size={16} aria-hidden="true" />
        {t('connect.meanwhile')}
      </h2>
      <div className="si-options">{children}</div>
      <div className="si-actions">
        <Button variant="ghost" onClick={onBack}>
          {t('common.back')}
        </Button>
      </div>
    </>
  );
}
