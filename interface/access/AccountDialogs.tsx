// The three dialogs that decide what happens to this PC's data when the
// Microsoft account changes: signing out, another account signing in, and a
// backup of the signing-in account found on this PC. Each answers exactly
// once; closing gives the safe answer.
import { useRef } from 'react';
import { LogOut, UserRoundCog, History } from 'lucide-react';
import { Button, DialogFrame } from '../kit/primitives';
import { localeTag, t, useLang } from '../shell/lang';
import { registerAccessMessages } from './messages';
import type { SignOutAnswer } from './signOut';
import './access.css';

registerAccessMessages();

/** Calls resolve once, whatever comes first: a button or closing. */
function useOnce<T>(resolve: ((v: T) => void) | undefined, onClose: () => void) {
  const done = useRef(false);
  return (v: T) => {
    if (!done.current) {
      done.current = true;
      resolve?.(v);
    }
    onClose();
  };
}

export interface SignOutRequest {
  type: 'sign-out';
  email: string;
  pending: number;
  resolve?: (answer: SignOutAnswer) => void;
}

export function SignOutDialog({ request, onClose }: { request: SignOutRequest; onClose: () => void }) {
  useLang();
  const answer = useOnce(request.resolve, onClose);
  const n = request.pending;
  return (
    <DialogFrame
      title={t('anm.signout.title')}
      icon={<LogOut size={18} aria-hidden="true" />}
      width={520}
      onClose={() => answer(null)}
      footer={
        <div className="ad-footer">
          <Button variant="danger" onClick={() => answer('wipe')}>
            {t('anm.signout.wipe')}
          </Button>
          <span className="ad-gap" />
          <Button onClick={() => answer(null)}>{t('common.cancel')}</Button>
          <Button variant="primary" onClick={() => answer('keep')}>
            {t('anm.signout.keep')}
          </Button>
        </div>
      }
    >
      <div className="ad-body" data-dialog="sign-out">
        <p>{t('anm.signout.lead', { email: request.email })}</p>
        {n > 0 && (
          <p>
            <strong data-pending="">{t('anm.signout.pending', { count: n, email: request.email })}</strong>
          </p>
        )}
        <p className="ad-hint">{t('anm.signout.keepHint')}</p>
        <p className="ad-hint">
          {t('anm.signout.wipeHint')}
          {n > 0 && ` ${t('anm.signout.wipePending', { count: n })}`}
        </p>
      </div>
    </DialogFrame>
  );
}

export interface AccountSwitchRequest {
  type: 'account-switch';
  from: string;
  to: string;
  pending: number;
  resolve?: (answer: 'stay' | 'switch') => void;
}

export function AccountSwitchDialog({ request, onClose }: { request: AccountSwitchRequest; onClose: () => void }) {
  useLang();
  const answer = useOnce(request.resolve, onClose);
  const { from, to, pending } = request;
  return (
    <DialogFrame
      title={t('einr.switch.title')}
      icon={<UserRoundCog size={18} aria-hidden="true" />}
      width={520}
      onClose={() => answer('stay')}
      footer={
        <div className="ad-footer">
          <Button variant="danger" onClick={() => answer('switch')}>
            {t('einr.switch.switch', { to })}
          </Button>
          <span className="ad-gap" />
          <Button variant="primary" onClick={() => answer('stay')}>
            {t('einr.switch.stay', { from })}
          </Button>
        </div>
      }
    >
      <div className="ad-body" data-dialog="account-switch">
        <p>{t('einr.switch.lead', { to, from })}</p>
        {pending > 0 && (
          <p>
            <strong data-pending="">{t('einr.switch.pending', { count: pending, from })}</strong>
          </p>
        )}
        <p className="ad-hint">{t('einr.switch.adminHint')}</p>
        <p className="ad-hint">{t('einr.switch.switchHint', { from })}</p>
      </div>
    </DialogFrame>
  );
}

export interface AccountRestoreRequest {
  type: 'account-restore';
  email: string;
  at: string;
  pending: number;
  /** "restore", "fresh", or null when closed: the parked changes then stay parked. */
  resolve?: (answer: 'restore' | 'fresh' | null) => void;
}

export function AccountRestoreDialog({ request, onClose }: { request: AccountRestoreRequest; onClose: () => void }) {
  useLang();
  const answer = useOnce(request.resolve, onClose);
  const d = new Date(request.at);
  const date = Number.isNaN(d.getTime()) ? request.at : d.toLocaleString(localeTag(), { dateStyle: 'long', timeStyle: 'short' });
  return (
    <DialogFrame
      title={t('anm.restore.title')}
      icon={<History size={18} aria-hidden="true" />}
      width={520}
      // Closing decides nothing: the backup and its changes stay parked for the next time.
      onClose={() => answer(null)}
      footer={
        <div className="ad-footer">
          <Button onClick={() => answer('fresh')}>{t('anm.restore.fresh')}</Button>
          <span className="ad-gap" />
          <Button variant="primary" onClick={() => answer('restore')}>
            {t('anm.restore.restore')}
          </Button>
        </div>
      }
    >
      <div className="ad-body" data-dialog="account-restore">
        <p>{t('anm.restore.lead', { email: request.email, date })}</p>
        {request.pending > 0 && (
          <p>
            <strong data-pending="">{t('anm.restore.pending', { count: request.pending })}</strong>
          </p>
        )}
        <p className="ad-hint">{t('anm.restore.freshHint')}</p>
      </div>
    </DialogFrame>
  );
}
