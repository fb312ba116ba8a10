// "Unlock full access": the state of each access group for the signed-in
// account and what is missing, checking again, approving at once for an
// administrator, and everything IT needs: the consent link, the guide as a
// PDF or as a mail draft with the PDF attached, and the company mailbox steps.
// A local session (or a request with `connect`) gets the connect panel instead.
import { useEffect, useId, useState } from 'react';
import { Check, KeyRound, Lock, Minus, RefreshCw } from 'lucide-react';
import { Button, DialogFrame, Tag } from '../kit/primitives';
import { copyText } from '../kit/copyText';
import { navigate, putBlob } from '../kit/shellLinks';
import { showToast } from '../layout/frame';
import { localeTag, t, useLang } from '../shell/lang';
import { uid } from '../state/core/ids';
import { getState, mutate, useSelect } from '../state/core/store';
import { adminConsentUrl, adminMissing, fullAccess, type AccessEntry } from './access';
import { validEmail } from './connect';
import { ConnectPanel } from './ConnectPanel';
import { saveGuidePdf } from './guideSend';
import { accessAuth, signInAction } from './engine';
import { firstRunOf, markChecked, markGuideCreated, setItAddress } from './firstrun';
import { guideDraft, itGuide, type ItGuide } from './itGuide';
import { registerAccessMessages } from './messages';
import { accessContext, accessText, authConfig, recheckAccess } from './shared';
import { errorMessage, isCancelled, pageSwitches } from './signin';
import './access.css';

registerAccessMessages();

type Busy = null | 'check' | 'pdf' | 'mail' | 'consent';

function groupIcon(e: AccessEntry) {
  if (e.state === 'ok') return <Check size={16} aria-hidden="true" className="fa-ok" />;
  if (e.state === 'admin') return <Lock size={16} aria-hidden="true" className="fa-admin" />;
  return <Minus size={16} aria-hidden="true" className="fa-none" />;
}

const TAGS: Partial<Record<AccessEntry['state'], string>> = { admin: 'access.admin', na: 'access.na', off: 'access.off' };

export default function FullAccessDialog({ request, onClose }: { request?: { type: string; connect?: boolean }; onClose: () => void }) {
  useLang();
  const s = useSelect((x) => x, Object.is);
  const context = accessContext(s);
  if (request?.connect || context.mode === 'local') return <ConnectDialog onClose={onClose} />;
  return <FullAccessView onClose={onClose} />;
}

function ConnectDialog({ onClose }: { onClose: () => void }) {
  const signIn = async () => {
    const action = signInAction();
    if (!action) return;
    await action.login();
    onClose();
  };
  return (
    <DialogFrame title={t('connect.title')} icon={<KeyRound size={18} aria-hidden="true" />} width={560} onClose={onClose}>
      <ConnectPanel switches={pageSwitches(typeof location === 'undefined' ? '' : location.search)} onSignIn={signIn} />
    </DialogFrame>
  );
}

function FullAccessView({ onClose }: { onClose: () => void }) {
  const ids = useId();
  const s = useSelect((x) => x, Object.is);
  const context = accessContext(s);
  const record = firstRunOf(s);
  const [busy, setBusy] = useState<Busy>(null);
  const [itAddress, setAddress] = useState(record?.itAddress ?? '');
  const [config, setConfig] = useState<{ clientId: string; tenantId?: string; authorityHost?: string } | null>(null);
  useEffect(() => {
    void authConfig().then(setConfig);
  }, []);

  const admin = adminMissing(context.report);
  const user = context.report.filter((e) => e.state === 'user');
  const full = fullAccess(context.report);
  const clientId = config?.clientId || '';
  const link = clientId ? adminConsentUrl({ clientId, tenant: context.tenant ?? config?.tenantId ?? null, authorityHost: config?.authorityHost ?? null }) : '';
  const mailbox = s.mailboxes.find((m) => m.id === s.company?.sharedMailboxId && m.kind === 'shared') ?? s.mailboxes.find((m) => m.kind === 'shared');
  const me = s.people.find((p) => p.id === s.me);
  const mayApprove = context.mode === 'graph' || !!me?.msRoles?.some((r) => r === 'global-admin' || r === 'privileged-role-admin');
  const addressOk = !itAddress.trim() || validEmail(itAddress);

  const guide = (): ItGuide => itGuide(getState(), { ...(clientId ? { clientId } : {}), ...(link ? { consentUrl: link } : {}), missing: admin.map((e) => e.def) });

  const run = async (kind: Busy, action: () => Promise<void>) => {
    setBusy(kind);
    try {
      await action();
    } catch (e) {
      showToast(errorMessage(e));
    } finally {
      setBusy(null);
    }
  };

  const recheck = () =>
    run('check', async () => {
      try {
        await recheckAccess();
      } catch (e) {
        showToast(errorMessage(e));
      }
      mutate(t('access.recheck'), (d) => markChecked(d, new Date()), { undoable: false });
      showToast(t(fullAccess(accessContext(getState()).report) ? 'access.nowFull' : 'access.stillMissing'));
    });

  const savePdf = () =>
    run('pdf', async () => {
      await saveGuidePdf(guide());
      mutate(t('access.guide'), (d) => markGuideCreated(d, new Date()), { undoable: false });
      showToast(t('access.pdfSaved'));
    });

  const draft = () =>
    run('mail', async () => {
      const g = guide();
      const { guidePdf } = await import('./guidePdf');
      const pdf = await guidePdf(g);
      const key = await putBlob(pdf);
      let id = '';
      mutate(t('access.mail'), (d) => {
        if (itAddress.trim()) setItAddress(d, itAddress);
        markGuideCreated(d, new Date());
        id = guideDraft(d, g, itAddress, { id: uid('att'), name: g.fileName, mime: 'application/pdf', size: pdf.size, content: { type: 'blob', key } });
      });
      showToast(t('access.mailCreated'), {
        label: t('access.openDraft'),
        run: () => {
          onClose();
          navigate({ scope: 'personal', projectId: null, tab: 'mail', item: id });
        },
      });
    });

  const approve = () =>
    run('consent', async () => {
      if (context.mode === 'graph') {
        const auth = accessAuth() as { adminConsent?: (tenant?: string | null) => Promise<{ ok: boolean; error?: string | null }> } | null;
        try {
          const answer = await auth?.adminConsent?.(context.tenant ?? null);
          if (answer && !answer.ok && answer.error) showToast(answer.error);
        } catch (e) {
          if (!isCancelled(e)) showToast(errorMessage(e));
        }
        await recheckAccess().catch(() => {});
        return;
      }
      if (!me?.msRoles?.some((r) => r === 'global-admin' || r === 'privileged-role-admin')) {
        showToast(t('onboarding.onlyAdmins'));
        return;
      }
      mutate(t('onboarding.adminConsent'), (d) => {
        const at = new Date().toISOString();
        d.setup = { ...(d.setup ?? {}), consentAt: at, consentBy: d.me };
        d.sync.push({ id: uid('log'), at, direction: 'provision', text: `Admin consent granted for drov:anta Zivevuve (${me.name})` });
      });
    });

  let icon = <KeyRound size={22} aria-hidden="true" />;
  let title: string;
  let hint: string;
  if (context.kind === 'personal') {
    title = t('access.personal');
    hint = t('access.personalHint');
  } else if (full) {
    icon = <Check size={22} aria-hidden="true" />;
    title = t('access.full');
    hint = t('access.fullHint');
  } else {
    title = t('access.waiting', { count: admin.length || user.length });
    hint = admin.length ? t('access.waitingHint') : t('access.userMissing');
  }
  const checkedAt = record?.checkedAt ? new Date(record.checkedAt).toLocaleTimeString(localeTag(), { hour: '2-digit', minute: '2-digit' }) : '';
  const disabled = busy !== null;

  return (
    <DialogFrame title={t('access.title')} icon={<KeyRound size={18} aria-hidden="true" />} width={720} onClose={onClose}>
      <div className="fa-body" data-full-access={full ? 'full' : context.kind}>
        <div className="fa-hero">
          <span className="fa-hero-icon">{icon}</span>
          <div className="fa-hero-text">
            <strong>{title}</strong>
            <span>{hint}</span>
          </div>
          <div className="fa-hero-action">
            {checkedAt && <span className="fa-small">{t('access.checked', { time: checkedAt })}</span>}
            <Button icon={<RefreshCw size={15} aria-hidden="true" className={busy === 'check' ? 'fa-turning' : undefined} />} onClick={() => void recheck()} disabled={disabled}>
              {t(busy === 'check' ? 'access.checking' : 'access.recheck')}
            </Button>
          </div>
        </div>
        <ul className="fa-groups">
          {context.report.map((e) => (
            <li key={e.def.id} data-group={e.def.id} data-state={e.state}>
              {groupIcon(e)}
              <div className="fa-group-text">
                <span className="fa-group-label">
                  {e.def.label} {TAGS[e.state] && <Tag>{t(TAGS[e.state]!)}</Tag>}
                </span>
                <span className="fa-small">{e.def.why}</span>
                {(e.state === 'admin' || e.state === 'user') && <span className="fa-small">{t('access.without', { text: e.def.without })}</span>}
              </div>
            </li>
          ))}
        </ul>
        {admin.length > 0 && (
          <section className="fa-section">
            <h3>{t('access.how')}</h3>
            <p className="fa-small">{t('access.whoCan')}</p>
            {mayApprove && (
              <div>
                <Button onClick={() => void approve()} disabled={disabled}>
                  {t('access.selfAdmin')}
                </Button>
              </div>
            )}
            {link ? (
              <label className="cp-field" htmlFor={`${ids}-link`}>
                <span>{t('access.link')}</span>
                <span className="fa-row">
                  <input id={`${ids}-link`} className="app-input cp-mono" readOnly value={link} onFocus={(e) => e.currentTarget.select()} />
                  <Button onClick={() => void copyText(link, t('access.copied'))} disabled={disabled}>
                    {t('access.copy')}
                  </Button>
                </span>
              </label>
            ) : (
              <p className="fa-small" data-link-missing="">
                {t('access.linkMissing')}
              </p>
            )}
            <label className="cp-field" htmlFor={`${ids}-it`} title={t('access.guideHint')}>
              <span>
                {t('access.guide')} · {t('access.itAddress')}
              </span>
              <input id={`${ids}-it`} className="app-input" type="email" value={itAddress} placeholder="it@contoso.com" aria-invalid={!addressOk} onChange={(e) => setAddress(e.target.value)} />
            </label>
            <div className="cp-actions">
              <Button onClick={() => void savePdf()} disabled={disabled}>
                {t('access.pdf')}
              </Button>
              <Button variant="primary" onClick={() => void draft()} disabled={disabled || !addressOk}>
                {t('access.mail')}
              </Button>
            </div>
          </section>
        )}
        {mailbox && context.kind !== 'personal' && (
          <section className="fa-section" data-mailbox="">
            <h3 title={t('access.mailboxHint')}>{t('access.mailbox')}</h3>
            <p className="fa-small">
              <strong>{mailbox.address}</strong> · {t('access.mailboxWho')}: {accessText(s, mailbox)}
            </p>
            <ol className="fa-steps">
              {[1, 2, 3, 4].map((n) => (
                <li key={n}>{t(`itGuide.sharedMailbox.step${n}`, { mailbox: mailbox.address })}</li>
              ))}
            </ol>
            {admin.length === 0 && (
              <div>
                <Button onClick={() => void savePdf()} disabled={disabled}>
                  {t('access.pdf')}
                </Button>
              </div>
            )}
          </section>
        )}
        {s.setup?.tenant && <p className="fa-small">{String(s.setup.tenant)}</p>}
      </div>
    </DialogFrame>
  );
}
