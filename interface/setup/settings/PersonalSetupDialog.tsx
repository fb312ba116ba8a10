// The personal settings: the account, this device, mail and calendars, and the working time.
import { useState } from 'react';
import { Button, DialogFrame } from '../../kit/primitives';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { mutate, useAppState } from '../../state/core/store';
import type { AppState } from '../../state/core/records';
import { completePersonalSetup, personalSetupOf } from '../../state/domain/setup/setup';
import { DeviceSection, PersonalSection } from '../sections';
import '../setup.css';
import { DownloadsSettings, PersonalMailSettings, WorkingTimeSettings } from './WorkSettings';

const SECTIONS = ['account', 'device', 'mail', 'work'] as const;
type Section = (typeof SECTIONS)[number];
const TITLE: Record<Section, string> = { account: 'settings.account', mail: 'settings.mail', device: 'settings.device', work: 'settings.workingTime' };

function Account({ s }: { s: AppState }) {
  const me = s.people.find((p) => p.id === s.me);
  return (
    <div className="su-box">
      <strong>{me?.name}</strong>
      <span className="su-hint">{me?.email}</span>
      {me?.title && <span className="su-hint">{me.title}</span>}
    </div>
  );
}

export default function PersonalSetupDialog({ request, onClose }: { request: { section?: string }; onClose: () => void }) {
  const s = useAppState();
  const [section, setSection] = useState<Section>(() => ((SECTIONS as readonly string[]).includes(request?.section ?? '') ? (request.section as Section) : 'account'));
  const complete = !!personalSetupOf(s).completedAt;
  const finish = () => {
    mutate(t('settings.completed'), (d) => completePersonalSetup(d));
    showToast(t('settings.personalDone'));
    onClose();
  };
  return (
    <DialogFrame
      title={t('stand.file.personal')}
      onClose={onClose}
      width={760}
      footer={
        complete ? (
          <Button variant="primary" onClick={onClose}>
            {t('settings.done')}
          </Button>
        ) : (
          <Button variant="primary" onClick={finish}>
            {t('settings.finishPersonal')}
          </Button>
        )
      }
    >
      <div className="su-settings">
        <nav className="su-nav" aria-label={t('stand.file.personal')}>
          {SECTIONS.map((x) => (
            <button key={x} type="button" className={`su-nav-item${x === section ? ' is-on' : ''}`} aria-current={x === section ? 'page' : undefined} onClick={() => setSection(x)}>
              {t(TITLE[x])}
            </button>
          ))}
        </nav>
        <div className="su-settings-body" data-settings-section={section}>
          {section === 'account' && <Account s={s} />}
          {section === 'mail' && (
            <>
              <PersonalSection s={s} />
              <PersonalMailSettings s={s} />
              <DownloadsSettings s={s} />
            </>
          )}
          {section === 'work' && <WorkingTimeSettings s={s} />}
          {section === 'device' && <DeviceSection s={s} />}
        </div>
      </div>
    </DialogFrame>
  );
}
