// The connect panel: the build carries no application id (or IT wants its
// own registration), so IT gets the full guide by mail, as a PDF or as text,
// and IT's reply (client id and tenant) is saved in the host's sign-in
// configuration before signing in. What was sent to whom is remembered, so
// after a restart the reply comes first.
import { useEffect, useId, useMemo, useState, type ClipboardEvent } from 'react';
import { Clipboard, FileDown, Mail } from 'lucide-react';
import { Button } from '../kit/primitives';
import { copyText } from '../kit/copyText';
import { localeTag, t } from '../shell/lang';
import { ACCESS_GROUPS, isClientId } from './access';
import { markConnectShown, readRequest, replyIds, SAMPLE_TENANT, validEmail, validTenant, writeRequest } from './connect';
import { accessAuth } from './engine';
import { adminGuide, guideMailText } from './itGuide';
import { useGuideSend } from './guideSend';
import { IT_REQUEST, type PageSwitches } from './signin';

function dateText(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString(localeTag(), { year: 'numeric', month: 'long', day: 'numeric' });
}

export function ConnectPanel({ switches, onSignIn, busy: outerBusy }: { switches: PageSwitches; onSignIn: () => Promise<void>; busy?: boolean }) {
  useEffect(markConnectShown, []);
  const ids = useId();
  const guide = useMemo(() => adminGuide(null, ACCESS_GROUPS.filter((g) => g.admin)), []);
  const [request, setRequest] = useState(() => readRequest(IT_REQUEST));
  const [address, setAddress] = useState(() => request?.to ?? '');
  const [addressLeft, setAddressLeft] = useState(false);
  const [clientId, setClientId] = useState('');
  const [clientLeft, setClientLeft] = useState(false);
  const [tenant, setTenant] = useState('');
  const [tenantLeft, setTenantLeft] = useState(false);
  const { working, run, mailGuide, saveGuide } = useGuideSend((to) => remember(to));
  const busy = working || !!outerBusy;

  const addressOk = validEmail(address);
  const clientOk = isClientId(clientId);
  const tenantOk = validTenant(tenant);

  const remember = (to: string) => {
    const next = { to: to.trim(), at: new Date().toISOString() };
    writeRequest(IT_REQUEST, next);
    setRequest(next);
  };

  const emailIt = () => mailGuide(guide, address);
  const savePdf = () => saveGuide(guide, address || request?.to || '');

  const copy = () =>
    run(async () => {
      await copyText(guideMailText(guide, false), t('connect.textCopied'));
      remember(address || request?.to || '');
    });

  // IT's whole reply may be pasted: the ids are picked out of it.
  const pasted = (e: ClipboardEvent<HTMLInputElement>) => {
    const found = replyIds(e.clipboardData.getData('text'));
    if (!found) return;
    e.preventDefault();
    setClientId(found.clientId);
    if (found.tenant) setTenant(found.tenant);
  };

  const save = () =>
    run(async () => {
      if (!switches.noClientId && switches.consentRequired === null) {
        await accessAuth()?.setConfig?.({ clientId: clientId.trim(), tenantId: tenant.trim() });
      }
      await onSignIn();
    });

  const waiting = !!request;
  const send = (
    <section className="cp-step" key="send" data-step="send">
      <h2 className="cp-step-title">
        <span className="cp-num" aria-hidden="true">{waiting ? 2 : 1}</span>
        {t(waiting ? 'connect.step1Again' : 'connect.step1')}
      </h2>
      <p className="cp-hint">{t('connect.step1Hint')}</p>
      <label className="cp-field" htmlFor={`${ids}-it`}>
        <span>{t('connect.itAddress')}</span>
        <input
          id={`${ids}-it`}
          className="app-input"
          type="email"
          autoComplete="off"
          value={address}
          placeholder="it@contoso.com"
          aria-invalid={addressLeft && !!address && !addressOk}
          aria-describedby={addressLeft && address && !addressOk ? `${ids}-it-bad` : undefined}
          onChange={(e) => setAddress(e.target.value)}
          onBlur={() => setAddressLeft(true)}
        />
      </label>
      {addressLeft && address && !addressOk && (
        <span id={`${ids}-it-bad`} className="cp-bad">
          {t('connect.badAddress')}
        </span>
      )}
      <div className="cp-actions">
        <Button variant="primary" icon={<Mail size={16} aria-hidden="true" />} onClick={() => void emailIt()} disabled={busy || !addressOk}>
          {t('connect.openMail')}
        </Button>
        <Button icon={<FileDown size={16} aria-hidden="true" />} onClick={() => void savePdf()} disabled={busy}>
          {t('access.pdf')}
        </Button>
        <Button icon={<Clipboard size={16} aria-hidden="true" />} onClick={() => void copy()} disabled={busy}>
          {t('connect.copyText')}
        </Button>
      </div>
    </section>
  );
  const reply = (
    <section className="cp-step" key="reply" data-step="reply">
      <h2 className="cp-step-title">
        <span className="cp-num" aria-hidden="true">{waiting ? 1 : 2}</span>
        {t('connect.step2')}
      </h2>
      <p className="cp-hint">{t('connect.step2Hint')}</p>
      <label className="cp-field" htmlFor={`${ids}-client`}>
        <span>{t('connect.clientId')}</span>
        <input
          id={`${ids}-client`}
          className="app-input cp-mono"
          autoComplete="off"
          spellCheck={false}
          value={clientId}
          placeholder="00000000-0000-0000-0000-000000000000"
          aria-invalid={clientLeft && !!clientId && !clientOk}
          onChange={(e) => setClientId(e.target.value)}
          onPaste={pasted}
          onBlur={() => setClientLeft(true)}
        />
      </label>
      {clientLeft && clientId && !clientOk && <span className="cp-bad">{t('connect.badClientId')}</span>}
      <label className="cp-field" htmlFor={`${ids}-tenant`}>
        <span>{t('connect.tenant')}</span>
        <input
          id={`${ids}-tenant`}
          className="app-input cp-mono"
          autoComplete="off"
          spellCheck={false}
          value={tenant}
          placeholder={SAMPLE_TENANT}
          aria-invalid={tenantLeft && !!tenant && !tenantOk}
          onChange={(e) => setTenant(e.target.value)}
          onBlur={() => setTenantLeft(true)}
        />
      </label>
      {tenantLeft && tenant && !tenantOk && <span className="cp-bad">{t('connect.badTenant')}</span>}
      <div className="cp-actions">
        <Button variant={waiting ? 'primary' : 'default'} onClick={() => void save()} disabled={busy || !clientOk || !tenantOk}>
          {t('connect.saveAndSignIn')}
        </Button>
      </div>
    </section>
  );

  return (
    <div className="cp-panel" data-panel="connect" data-waiting={waiting ? '' : undefined}>
      {waiting && (
        <p className="si-lead" data-connect-lead="waiting">
          {request.to ? t('connect.waitingLead', { to: request.to, date: dateText(request.at) }) : t('connect.waitingLeadNoTo', { date: dateText(request.at) })}
        </p>
      )}
      {waiting ? [reply, send] : [send, reply]}
    </div>
  );
}
