// What every setup section shares: whether the user may change the company setup, the locked
// notice for those who may not, the take-over button, and the change helpers.
import { Lock } from 'lucide-react';
import { Button } from '../../kit/primitives';
import { FieldRow, Switch } from '../../kit/fields';
import { askConfirm, showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { mutate } from '../../state/core/store';
import type { AppState, Person } from '../../state/core/records';
import { canTakeOver, coStewardsOf, companyTeam, originOf, stewardOf, takeOver } from '../../state/domain/setup/einrichtung';
import { hasDirectoryRole, isSteward } from '../../state/domain/setup/rights';
import '../messages';

export const meOf = (s: AppState): Person | undefined => s.people.find((p) => p.id === s.me);

/** May the user change the company setup? */
export function mayChange(s: AppState): boolean {
  return isSteward(meOf(s), s);
}

/** A labelled, undoable change whose label is also its toast. */
export function change(label: string, recipe: (d: AppState) => void): void {
  mutate(label, recipe);
  showToast(label);
}

/** A change that only records a probe, a backup or a join: no undo step. */
export function note(label: string, recipe: (d: AppState) => void): void {
  mutate(label, recipe, { undoable: false });
}

const firstName = (name: string) => name.trim().split(/\s+/)[0] ?? name;

export function LockedNotice({ s }: { s: AppState }) {
  const steward = stewardOf(s);
  const name = steward?.name || originOf(s)?.name || '';
  const co = coStewardsOf(s).map((c) => c.name).filter(Boolean);
  let text = name
    ? t(steward?.via === 'takeover' || steward?.via === 'handover' ? 'einr.lockedRole' : 'einr.locked', { name })
    : t('einr.team.stewardNone');
  if (co.length) text += t('einr.lockedCo', { names: co.join(', ') });
  const ask = steward?.email;
  return (
    <div className="su-locked" role="note">
      <Lock size={14} aria-hidden="true" />
      <span className="su-row-text">{text}</span>
      {ask && name && (
        <a className="app-btn" href={`mailto:${encodeURIComponent(ask)}?subject=${encodeURIComponent(t('einr.lockedAskSubject'))}`}>
          {t('einr.lockedAsk', { name: firstName(name) })}
        </a>
      )}
      <TakeOverButton s={s} />
    </div>
  );
}

/** The role the take-over confirmation names. */
export function detectedRole(s: AppState): string {
  const me = meOf(s);
  if (hasDirectoryRole(me, 'team-owner')) {
    const team = companyTeam(s).name;
    return team ? t('einr.role.detectedOwner', { team }) : t('einr.role.detectedOwnerAblage');
  }
  return t('einr.role.detectedAdmin');
}

export function TakeOverButton({ s }: { s: AppState }) {
  if (!canTakeOver(s)) return null;
  const name = stewardOf(s)?.name || originOf(s)?.name || '';
  const run = async () => {
    const yes = await askConfirm({
      title: t('einr.role.confirmTitle'),
      lead: t('einr.role.confirmBody', { role: detectedRole(s), name }),
      confirm: t('einr.role.takeover'),
    });
    if (!yes) return;
    let done = false;
    mutate(t('einr.role.takeover'), (d) => void (done = takeOver(d)));
    if (done) showToast(t('einr.role.takenOver'));
  };
  return <Button onClick={() => void run()}>{t('einr.role.takeover')}</Button>;
}

/** A labelled switch row. */
export function SwitchRow({ label, hint, on, disabled, onChange }: { label: string; hint?: string; on: boolean; disabled?: boolean; onChange: (next: boolean) => void }) {
  return (
    <FieldRow label={label} hint={hint}>
      <Switch on={on} disabled={disabled} label={label} onChange={onChange} />
    </FieldRow>
  );
}
