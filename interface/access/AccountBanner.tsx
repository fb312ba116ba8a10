// The one floating banner for the Microsoft account: sync paused, or the first
// account notice the sync engine left. The main window mounts it; it draws
// nothing while a dialog is open or neither state applies.
import { useState, type ReactNode } from 'react';
import { CloudOff, KeyRound, TriangleAlert } from 'lucide-react';
import { copyText, openDialog, showToast, useOpenDialog } from '../layout/frame';
import { Button } from '../kit/primitives';
import { t, useLang } from '../shell/lang';
import { mutate, useAppState } from '../state/core/store';
import { accessEngine } from './engine';
import { errorMessage, pageSwitches, runSignIn } from './signin';
import * as store from '../state/core/store';
import { bannerOf, dropNotice, type AccountNotice } from './banner';
import { openFullAccess } from './shared';
import './access.css';

export default function AccountBanner() {
  useLang();
  const s = useAppState();
  const dialogOpen = useOpenDialog() !== null;
  const [busy, setBusy] = useState(false);
  const [detail, setDetail] = useState(false);
  const banner = s ? bannerOf(s, dialogOpen) : null;
  if (!banner) return null;
  const signIn = async () => {
    setBusy(true);
    try {
      await runSignIn(store, pageSwitches(location.search));
    } catch (e) {
      showToast(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };
  let icon = <TriangleAlert size={16} aria-hidden="true" />;
  let buttons: ReactNode = null;
  if (banner.kind === 'auth') {
    icon = <KeyRound size={16} aria-hidden="true" />;
    buttons = (
      <Button variant="primary" onClick={signIn} disabled={busy}>
        {t('anm.paused.signIn')}
      </Button>
    );
  } else if (banner.kind === 'offline') {
    icon = <CloudOff size={16} aria-hidden="true" />;
    buttons = <Button variant="primary" onClick={() => accessEngine()?.syncNow?.()}>{t('anm.paused.retry')}</Button>;
  } else {
    const n: AccountNotice = banner.notice;
    const email = (s?.people.find((p) => p.id === s.me)?.email ?? '') || '';
    buttons = (
      <>
        {n.kind === 'revoked' && <Button onClick={openFullAccess}>{t('anm.notice.forIt')}</Button>}
        {n.kind === 'limited' && (
          <Button
            onClick={() => copyText(t('anm.notice.limitedForIt', { email, areas: (n.items ?? []).join(', ') }), t('anm.notice.limitedCopied'))}
          >
            {t('anm.notice.limitedCopy')}
          </Button>
        )}
        {n.kind === 'setup' && n.detail && (
          <>
            <Button onClick={() => setDetail((d) => !d)}>{t(detail ? 'einr.notice.hide' : 'einr.notice.show')}</Button>
            <Button
              onClick={() => copyText(`${banner.text}\n\n${n.detail}`, t('einr.notice.copied'))}
            >
              {t('einr.notice.copy')}
            </Button>
          </>
        )}
        {n.kind === 'newer' && <Button onClick={() => openDialog({ type: 'update', quietCheck: true })}>{t('stand.update')}</Button>}
        {n.kind === 'setupGone' && <Button onClick={() => openDialog({ type: 'company-setup', section: 'storage' })}>{t('einr.notice.setupGoneAction')}</Button>}
        <Button variant="primary" onClick={() => mutate(t('anm.notice.ok'), (d) => dropNotice(d, n.id), { undoable: false })}>
          {t('anm.notice.ok')}
        </Button>
      </>
    );
  }
  return (
    <div className="ab-banner" role="status" data-banner={banner.kind}>
      <span className="ab-icon">{icon}</span>
      <div className="ab-text">
        <span>{banner.text}</span>
        {detail && banner.kind === 'notice' && banner.notice.detail && (
          <pre className="ab-detail" tabIndex={0}>
            {banner.notice.detail}
          </pre>
        )}
      </div>
      <div className="ab-buttons">{buttons}</div>
    </div>
  );
}
