// The company mailbox: an address, checked against Microsoft 365, and what kind of address it is.
import { useState } from 'react';
import { Button } from '../../kit/primitives';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { getState } from '../../state/core/store';
import type { AppState } from '../../state/core/records';
import { companyMailboxSetting, isEmailAddress, mailboxSuggestions, noteMailboxProbe, setCompanyMailbox, type CompanyMailboxKind } from '../../state/domain/setup/einrichtung';
import { selectedMailboxes, setMailboxSelected } from '../../state/domain/setup/setup';
import { setupGraph, syncRound } from '../graphLink';
import { LockedNotice, mayChange, meOf, note } from './common';
import { probeMailbox, type MailboxProbe } from './mailboxProbe';
import { mutate } from '../../state/core/store';

const KINDS: { kind: CompanyMailboxKind; label: string; hint: string; disabled?: boolean }[] = [
  { kind: 'mailbox', label: 'einr.mailbox.kindMailbox', hint: 'einr.mailbox.kindMailboxHint' },
  { kind: 'list', label: 'einr.mailbox.kindList', hint: 'einr.mailbox.kindListHint' },
  { kind: 'group', label: 'einr.mailbox.kindGroup', hint: 'einr.mailbox.kindGroupHint', disabled: true },
  { kind: 'none', label: 'einr.mailbox.kindNone', hint: 'einr.mailbox.kindNoneHint' },
];

/** Saves a choice; the toast names what was saved, or the refusal. */
export function saveMailbox(kind: CompanyMailboxKind, address: string, probe?: MailboxProbe): boolean {
  let ok = false;
  mutate(t('einr.mailbox.title'), (d) => void (ok = setCompanyMailbox(d, { kind, address, ...(probe ? { probe } : {}) })));
  if (!ok) {
    showToast(t('einr.mailbox.invalid'));
    return false;
  }
  const a = address.trim().toLowerCase();
  showToast(kind === 'none' ? t('einr.mailbox.savedNone') : kind === 'list' ? t('einr.mailbox.savedList', { address: a }) : t('einr.mailbox.saved', { address: a }));
  if (kind === 'mailbox') void syncRound();
  return true;
}

export function itText(s: AppState, address: string): { subject: string; body: string } {
  const me = meOf(s);
  return { subject: t('einr.mailbox.itSubject', { address }), body: t('einr.mailbox.itBody', { address, name: me?.email || me?.name || '' }) };
}

/** Checks an address and records the result; "ok" saves the shared mailbox at once. */
export async function checkMailbox(address: string): Promise<MailboxProbe | null> {
  if (!isEmailAddress(address)) {
    showToast(t('einr.mailbox.invalid'));
    return null;
  }
  const graph = setupGraph();
  const before = getState();
  const state = await probeMailbox(address, graph ? (req) => graph.transport.request(req) : null, before);
  const a = address.trim().toLowerCase();
  const known = before.mailboxes.find((m) => m.kind === 'shared' && m.address.toLowerCase() === a);
  const wasOk = (before.personalSetup?.[before.me]?.companyMailboxProbe as { address?: string; state?: string } | undefined);
  note(t('einr.mailbox.check'), (d) => {
    noteMailboxProbe(d, a, state);
    if (state === 'ok' && known && !(wasOk?.address === a && wasOk.state === 'ok') && !selectedMailboxes(d).includes(known.id)) setMailboxSelected(d, known.id, true);
  });
  if (state === 'ok' && mayChange(getState())) saveMailbox('mailbox', a, state);
  return state;
}

export function MailboxSection({ s }: { s: AppState }) {
  const setting = companyMailboxSetting(s);
  const [address, setAddress] = useState(setting?.address ?? '');
  const [probe, setProbe] = useState<MailboxProbe | null>(null);
  const [busy, setBusy] = useState(false);
  const locked = !mayChange(s);
  const check = async () => {
    setBusy(true);
    try {
      setProbe(await checkMailbox(address));
    } finally {
      setBusy(false);
    }
  };
  const detected: CompanyMailboxKind | null = probe === 'ok' || probe === 'forbidden' ? 'mailbox' : probe === 'notFound' ? 'list' : null;
  const it = probe === 'forbidden' ? itText(s, address.trim().toLowerCase()) : null;
  return (
    <section className="su-page" data-setup-section="mailbox" aria-labelledby="su-mailbox-title">
      <h2 className="su-title" id="su-mailbox-title">{t('einr.mailbox.title')}</h2>
      <p className="su-lead">{t('einr.mailbox.lead')}</p>
      {locked && <LockedNotice s={s} />}
      <p className="su-hint">
        {setting?.kind === 'mailbox' && setting.address
          ? t('einr.mailbox.current', { address: setting.address })
          : setting?.kind === 'list' && setting.address
            ? t('einr.mailbox.currentList', { address: setting.address })
            : setting?.kind === 'none'
              ? t('einr.mailbox.currentNone')
              : ''}
      </p>
      <div className="su-inline">
        <input
          className="app-input"
          type="email"
          aria-label={t('einr.mailbox.address')}
          placeholder="info@…"
          value={address}
          disabled={locked}
          onChange={(e) => setAddress(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void check();
            }
          }}
        />
        <Button onClick={() => void check()} disabled={locked || busy}>
          {busy ? t('einr.mailbox.checking') : t('einr.mailbox.check')}
        </Button>
      </div>
      <div className="su-tags">
        {mailboxSuggestions(s).map((m) => (
          <button key={m.address} type="button" className="su-tag su-tag-btn" disabled={locked} onClick={() => setAddress(m.address)}>
            {m.address} · {m.source === 'known' ? t('einr.mailbox.suggestKnown') : t('einr.mailbox.suggestMails', { count: m.count })}
          </button>
        ))}
      </div>
      {probe && (
        <p className="su-hint" role="status">
          {t(`einr.mailbox.${probe}`)}
        </p>
      )}
      {it && (
        <div className="su-box">
          <strong>{t('einr.mailbox.itTitle')}</strong>
          <p className="su-hint">{it.subject}</p>
          <a className="app-btn" href={`mailto:?subject=${encodeURIComponent(it.subject)}&body=${encodeURIComponent(it.body)}`}>
            {t('einr.mailbox.itMail')}
          </a>
        </div>
      )}
      <fieldset className="su-fieldset" disabled={locked}>
        <legend>{t('einr.mailbox.kindTitle')}</legend>
        {KINDS.map((k) => (
          <label key={k.kind} className={`su-row su-radio${k.disabled ? ' is-disabled' : ''}`}>
            <input
              type="radio"
              name="su-mailbox-kind"
              checked={setting?.kind === k.kind}
              disabled={k.disabled}
              onChange={() => saveMailbox(k.kind, k.kind === 'none' ? '' : address, probe ?? undefined)}
            />
            <span className="su-row-text">
              {t(k.label)}
              <span className="su-hint"> – {t(k.hint)}</span>
            </span>
            {k.disabled && <span className="su-tag">{t('einr.mailbox.later')}</span>}
            {detected === k.kind && <span className="su-tag">{t('einr.mailbox.recognized')}</span>}
          </label>
        ))}
      </fieldset>
    </section>
  );
}
