// The consent panel: Microsoft stopped the sign-in because the tenant's
// administrator has not approved the program yet. It builds the one consent
// link for the right tenant, helps to send it to IT (mail, PDF, copy), and
// while an account waits it checks every two minutes and on window focus
// whether the approval has arrived, and then continues by itself.
import { useEffect, useId, useRef, useState } from 'react';
import { Clipboard, FileDown, Mail } from 'lucide-react';
import { Button } from '../kit/primitives';
import { copyText } from '../kit/copyText';
import { localeTag, t } from '../shell/lang';
import { adminConsentUrl, BUILT_IN_CLIENT_ID } from './access';
import { readRequest, validEmail, writeRequest } from './connect';
import { useGuideSend } from './guideSend';
import { consentTenant, watchConsent, type ConsentWatch } from './consentWatch';
import { accessAuth, type SignedAccount } from './engine';
import { consentOnlyGuide, type ItGuide } from './itGuide';
import { activeConsent, CONSENT_REQUEST, consentProblem, isCancelled, type ConsentProblem, type PageSwitches } from './signin';
import { authConfig } from './shared';

const TENANT_LOOKUP_MS = 400;
const CONNECTED_AFTER_MS = 1500;

interface ConsentLink {
  url: string;
  clientId: string;
}

/** The consent link for a tenant: the host's address when it has a configuration, else the one built here. */
export async function consentLink(tenant: string): Promise<ConsentLink> {
  const config = await authConfig();
  const clientId = config?.clientId || BUILT_IN_CLIENT_ID;
  let url: string | null = null;
  const auth = accessAuth();
  if (config && auth?.adminConsentUrl) {
    try {
      url = await auth.adminConsentUrl(tenant);
    } catch {
      url = null;
    }
  }
  return { url: url || adminConsentUrl({ clientId, tenant, authorityHost: config?.authorityHost ?? null }), clientId };
}

function dateText(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString(localeTag(), { year: 'numeric', month: 'long', day: 'numeric' });
}

export interface ConsentPanelProps {
  problem: ConsentProblem;
  switches: PageSwitches;
  onRetry: () => Promise<void>;
  onConnected: () => void;
  onOwnRegistration?: () => void;
  onGuide?: (guide: ItGuide) => void;
  busy?: boolean;
}

export function ConsentPanel({ problem, switches, onRetry, onConnected, onOwnRegistration, onGuide, busy: outerBusy }: ConsentPanelProps) {
  const ids = useId();
  // One set of hooks for the panel's life: the simulated ones are made anew on every call.
  const hooks = useRef(activeConsent(switches)).current;
  const [pending, setPending] = useState<SignedAccount | null>(null);
  const [asked, setAsked] = useState(false);
  const [request, setRequest] = useState(() => readRequest(CONSENT_REQUEST));
  const [email, setEmail] = useState('');
  const [emailLeft, setEmailLeft] = useState(false);
  const [found, setFound] = useState<string | null>(null);
  const [itAddress, setItAddress] = useState(() => request?.to ?? '');
  const [link, setLink] = useState<ConsentLink | null>(null);
  const [guide, setGuide] = useState<ItGuide | null>(null);
  const [lastCheck, setLastCheck] = useState<Date | null>(null);
  const [checking, setChecking] = useState(false);
  const [granted, setGranted] = useState(false);
  const [selfDenied, setSelfDenied] = useState(false);
  const { working, run, mailGuide, saveGuide } = useGuideSend((to) => remember(to));
  const watch = useRef<ConsentWatch | null>(null);
  const busy = working || !!outerBusy;

  const askPending = () =>
    hooks
      ?.pending()
      .catch(() => null)
      .then((a) => {
        setPending(a);
        setAsked(true);
      }) ?? Promise.resolve(setAsked(true));

  useEffect(() => {
    void askPending();
    // The hooks of this page stay the same while the panel is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The tenant of a typed address, asked 400 ms after the last change, only while no account waits.
  useEffect(() => {
    setFound(null);
    if (pending || !hooks || !validEmail(email)) return;
    const timer = setTimeout(() => {
      void hooks
        .tenantOf(email.trim())
        .catch(() => null)
        .then((tid) => setFound(tid ?? null));
    }, TENANT_LOOKUP_MS);
    return () => clearTimeout(timer);
  }, [email, pending, hooks]);

  const tenant = consentTenant(pending?.tenantId, found, email);
  useEffect(() => {
    let live = true;
    void consentLink(tenant).then((l) => {
      if (!live) return;
      setLink(l);
      const g = consentOnlyGuide(null, l.clientId, l.url);
      setGuide(g);
      onGuide?.(g);
    });
    return () => {
      live = false;
    };
    // onGuide is the screen's setter and does not change the link.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tenant]);

  const markGranted = () => {
    setGranted(true);
    try {
      localStorage.removeItem(CONSENT_REQUEST);
    } catch {
      // Nothing stored to forget.
    }
    if (!switches.consentGranted) setTimeout(onConnected, CONNECTED_AFTER_MS);
  };

  // The watcher runs while an account waits and the approval has not come.
  useEffect(() => {
    if (!pending || granted || !hooks) return;
    const w = watchConsent({
      check: async () => {
        setChecking(true);
        try {
          return await hooks.check();
        } finally {
          setChecking(false);
        }
      },
      onChecked: setLastCheck,
      onGranted: markGranted,
    });
    watch.current = w;
    return () => {
      w.stop();
      watch.current = null;
    };
    // markGranted only reads the page switches, which stay the same.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pending, granted, hooks]);

  const remember = (to: string) => {
    const next = { to: to.trim(), email: (pending?.email ?? email).trim(), at: new Date().toISOString() };
    writeRequest(CONSENT_REQUEST, next);
    setRequest(next);
  };

  const emailIt = () => mailGuide(guide, itAddress);
  const savePdf = () => saveGuide(guide, itAddress || request?.to || '');

  const copyLink = () =>
    run(async () => {
      if (!link) return;
      await copyText(link.url, t('consent.linkCopied'));
      remember(itAddress || request?.to || '');
    });

  const retry = () =>
    run(async () => {
      await onRetry();
      await askPending();
    });

  const selfConsent = () =>
    run(async () => {
      if (!hooks) return;
      setSelfDenied(false);
      try {
        await hooks.consentSelf(pending?.email ?? (validEmail(email) ? email.trim() : null));
        markGranted();
      } catch (e) {
        if (isCancelled(e)) return;
        if (consentProblem(e)) setSelfDenied(true);
        else throw e;
      }
    });

  const state = granted ? 'granted' : pending ? 'pending' : problem;
  let title = 'consent.title';
  let lead: string;
  if (granted) {
    title = 'consent.granted';
    lead = t('consent.grantedHint');
  } else if (request && pending) {
    title = 'consent.waitingTitle';
    lead = t('consent.waitingLeadKnown', { date: dateText(request.at), to: request.to || 'IT' });
  } else if (request) {
    title = 'consent.waitingTitle';
    lead = request.to ? t('consent.waitingLead', { date: dateText(request.at), to: request.to }) : t('consent.waitingLeadNoTo', { date: dateText(request.at) });
  } else if (pending) {
    lead = t('consent.leadKnown', { email: pending.email });
  } else {
    lead = t('consent.leadUnknown');
  }
  const stepOneStrong = !(request && !pending);

  return (
    <div className="cp-panel" data-panel="consent" data-consent={state}>
      <h1 tabIndex={-1} className="cp-title" data-consent-title="">
        {t(title)}
      </h1>
      <p className="si-lead">{lead}</p>
      {granted ? (
        switches.consentGranted && (
          <div className="cp-actions">
            <Button variant="primary" onClick={onConnected}>
              {t('consent.continue')}
            </Button>
          </div>
        )
      ) : (
        <>
          <section className={`cp-step${stepOneStrong ? ' is-strong' : ''}`} data-step="link">
            <h2 className="cp-step-title">
              <span className="cp-num" aria-hidden="true">1</span>
              {t('consent.linkLabel')}
            </h2>
            <div className="cp-link">
              <code className="cp-mono" data-consent-url="">{link?.url ?? '…'}</code>
              <Button icon={<Clipboard size={16} aria-hidden="true" />} onClick={() => void copyLink()} disabled={busy || !link}>
                {t('consent.copyLink')}
              </Button>
            </div>
            <p className="cp-hint" data-tenant={tenant}>
              {tenant === 'organizations' ? t('consent.tenantOrganizations') : t('consent.tenant', { tenant })}
            </p>
            {!pending && asked && (
              <label className="cp-field" htmlFor={`${ids}-me`} title={t('consent.yourEmailHint')}>
                <span>{t('consent.yourEmail')}</span>
                <input
                  id={`${ids}-me`}
                  className="app-input"
                  type="email"
                  autoComplete="email"
                  value={email}
                  placeholder={t('consent.emailPlaceholder')}
                  aria-invalid={emailLeft && !!email && !validEmail(email)}
                  onChange={(e) => setEmail(e.target.value)}
                  onBlur={() => setEmailLeft(true)}
                />
              </label>
            )}
            {emailLeft && email && !validEmail(email) && <span className="cp-bad">{t('connect.badAddress')}</span>}
            <label className="cp-field" htmlFor={`${ids}-it`}>
              <span>{t('connect.itAddress')}</span>
              <input id={`${ids}-it`} className="app-input" type="email" autoComplete="off" value={itAddress} placeholder="it@contoso.com" onChange={(e) => setItAddress(e.target.value)} />
            </label>
            <div className="cp-actions">
              <Button variant="primary" icon={<Mail size={16} aria-hidden="true" />} onClick={() => void emailIt()} disabled={busy || !guide || !validEmail(itAddress)}>
                {t('connect.openMail')}
              </Button>
              <Button icon={<FileDown size={16} aria-hidden="true" />} onClick={() => void savePdf()} disabled={busy || !guide}>
                {t('access.pdf')}
              </Button>
            </div>
            <p className="cp-hint">{t('consent.selfAdmin')}</p>
          </section>
          <section className={`cp-step${!stepOneStrong ? ' is-strong' : ''}`} data-step="again">
            <h2 className="cp-step-title">
              <span className="cp-num" aria-hidden="true">2</span>
              {t(pending ? 'consent.watching' : 'consent.step2')}
            </h2>
            {pending ? (
              <div className="cp-actions">
                {lastCheck && (
                  <span className="cp-hint" data-last-check="">
                    {t('consent.lastCheck', { time: lastCheck.toLocaleTimeString(localeTag(), { hour: '2-digit', minute: '2-digit' }) })}
                  </span>
                )}
                <Button onClick={() => void watch.current?.check()} disabled={busy || checking}>
                  {t('consent.checkNow')}
                </Button>
              </div>
            ) : (
              <>
                <p className="cp-hint">{t('consent.step2Hint')}</p>
                <div className="cp-actions">
                  <Button variant={request ? 'primary' : 'default'} onClick={() => void retry()} disabled={busy}>
                    {t('consent.retry')}
                  </Button>
                  {problem === 'declined' && (
                    <Button variant="ghost" onClick={() => void retry()} disabled={busy}>
                      {t('consent.justCancelled')}
                    </Button>
                  )}
                </div>
              </>
            )}
          </section>
          {hooks && (
            <div className="cp-actions">
              <Button variant="ghost" onClick={() => void selfConsent()} disabled={busy}>
                {t('consent.selfConsent')}
              </Button>
            </div>
          )}
          {selfDenied && (
            <p className="cp-note" role="status">
              {t('consent.selfDenied')}
            </p>
          )}
          {onOwnRegistration && (
            <button type="button" className="si-link" onClick={onOwnRegistration}>
              {t('consent.ownRegistration')}
            </button>
          )}
        </>
      )}
    </div>
  );
}
