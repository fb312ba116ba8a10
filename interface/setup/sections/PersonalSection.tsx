// The personal part: the mailboxes the user reads, the company mailbox's check, the sidebar count
// and the own OneDrive. Applies only to the user.
import { Segmented } from '../../kit/primitives';
import { t } from '../../shell/lang';
import type { AppState } from '../../state/core/records';
import { companyMailboxSetting } from '../../state/domain/setup/einrichtung';
import { areaCountOf, personalSetupOf, selectedMailboxes, setMailboxSelected, updatePersonalSetup } from '../../state/domain/setup/setup';
import { change, SwitchRow } from './common';

export function PersonalSection({ s }: { s: AppState }) {
  const me = s.people.find((p) => p.id === s.me);
  const own = s.mailboxes.find((m) => m.kind === 'personal' && m.ownerId === s.me);
  const company = companyMailboxSetting(s);
  const shared = company?.kind === 'mailbox' ? s.mailboxes.find((m) => m.id === s.company.sharedMailboxId) : undefined;
  const probe = personalSetupOf(s).companyMailboxProbe as { address?: string; state?: string } | undefined;
  const probeOk = !probe || probe.address !== shared?.address || probe.state === 'ok';
  const personal = personalSetupOf(s);
  return (
    <section className="su-page" data-setup-section="personal" aria-labelledby="su-personal-title">
      <h2 className="su-title" id="su-personal-title">{t('einr.personal.title')}</h2>
      <p className="su-lead">{t('einr.personal.lead')}</p>
      <h3 className="su-sub">{t('einr.personal.mail')}</h3>
      <SwitchRow on disabled label={t('einr.personal.ownMailbox', { address: own?.address ?? me?.email ?? '' })} hint={t('einr.personal.ownMailboxTip')} onChange={() => {}} />
      {shared ? (
        <SwitchRow
          on={selectedMailboxes(s).includes(shared.id)}
          disabled={!probeOk}
          label={t('einr.personal.companyMailbox', { address: shared.address })}
          onChange={(on) => change(t('einr.personal.companyMailbox', { address: shared.address }), (d) => setMailboxSelected(d, shared.id, on))}
        />
      ) : company?.kind === 'list' && company.address ? (
        <p className="su-hint">{t('einr.personal.companyList', { address: company.address })}</p>
      ) : (
        <p className="su-hint">{t('einr.personal.companyNone')}</p>
      )}
      <h3 className="su-sub">{t('einr.personal.notify')}</h3>
      <Segmented
        label={t('firstRun.sumCount')}
        value={areaCountOf(s)}
        options={[
          { value: 'intake', label: t('firstRun.countIntake') },
          { value: 'all', label: t('firstRun.countAll') },
        ]}
        onChange={(v) => change(t('firstRun.sumCount'), (d) => void updatePersonalSetup(d, { areaCount: v === 'intake' ? undefined : v }))}
      />
      <h3 className="su-sub">{t('einr.personal.more')}</h3>
      <SwitchRow
        on={!!personal.oneDriveConfirmed}
        label={t('einr.personal.oneDrive')}
        onChange={(on) => change(t('einr.personal.oneDrive'), (d) => void updatePersonalSetup(d, { oneDriveConfirmed: on }))}
      />
    </section>
  );
}
