// The company settings: everything the first run set up for the whole company, in sections.
// Before the setup is complete the sections are walked with Back and Next and end in "Finish
// setup", which only someone who may change the setup can press.
import { useState } from 'react';
import { Button, DialogFrame, Segmented } from '../../kit/primitives';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { formatDate } from '../../state/core/format';
import { mutate, useAppState } from '../../state/core/store';
import type { AppState } from '../../state/core/records';
import { originOf, isMySetup } from '../../state/domain/setup/einrichtung';
import { setRightPolicy, type RightPolicy, type SetupRight } from '../../state/domain/setup/rights';
import { COMPANY_MODULES, completeSetup, moduleOn, setModule } from '../../state/domain/setup/setup';
import { moduleLabel } from '../../kit/naming';
import { ConsentSection, DeviceSection, ImportSection, LockedNotice, MailboxSection, StoragePicker, storageText, TeamSection } from '../sections';
import { change, mayChange, SwitchRow } from '../sections/common';
import { setupGraph, syncRound } from '../graphLink';
import { restoreSetup } from '../join/JoinDialog';
import { CompanyMailSettings, CompanyWorkSettings, MailboxAccessSettings } from './WorkSettings';
import '../setup.css';

export const COMPANY_SECTIONS = ['account', 'storage', 'team', 'modules', 'permissions', 'work'] as const;
export type CompanySection = (typeof COMPANY_SECTIONS)[number];

const TITLE: Record<CompanySection, string> = {
  account: 'settings.account',
  storage: 'einr.key.projectsStorage',
  team: 'einr.team.title',
  modules: 'einr.key.modules',
  permissions: 'settings.permissions',
  work: 'settings.work',
};

/** Whether a section still waits, before the setup is complete. */
export function sectionDone(s: AppState, section: CompanySection): boolean {
  const completed = !!s.setup?.completedAt;
  switch (section) {
    case 'account':
      return !!s.setup?.consentAt;
    case 'storage':
      return completed || !!s.setup?.origin || !!s.graph?.docs?.setup;
    case 'team':
      return completed || (!!s.company.teamName && !!s.company.sharedMailboxId);
    case 'modules':
      return completed || !!s.setup?.modules;
    default:
      return completed;
  }
}

function Identity({ s }: { s: AppState }) {
  const origin = originOf(s);
  const storage = s.setup?.projectsStorage;
  if (!origin) return <p className="su-hint">{t('einr.ident.none')}</p>;
  const date = origin.at ? formatDate(origin.at, { year: true }) : '';
  return (
    <div className="su-box">
      <strong>{t('einr.ident.title')}</strong>
      <p className="su-hint">{isMySetup(s) && origin.id === s.me ? t('einr.ident.byMe', { date }) : origin.name ? t('einr.ident.by', { name: origin.name, date }) : t('einr.ident.byUnknown', { date })}</p>
      {storage && <p className="su-hint">{t('einr.ident.where', { storage: storageText(storage) })}</p>}
    </div>
  );
}

function Backups({ s }: { s: AppState }) {
  const list = ((s.personalSetup?.[s.me]?.setupBackups as { path: string; company: string; at: string }[] | undefined) ?? []).slice().sort((a, b) => b.at.localeCompare(a.at));
  const graph = setupGraph();
  if (!list.length) return null;
  return (
    <>
      <h3 className="su-sub">{t('stand.backups.title')}</h3>
      <ul className="su-list">
        {list.map((b) => (
          <li key={b.path} className="su-row">
            <span className="su-row-text">{t('stand.backups.item', { company: b.company, date: formatDate(b.at, { year: true }) })}</span>
            <Button disabled={!graph} onClick={() => graph && void restoreSetup((r) => graph.transport.request(r), b.path, syncRound)}>
              {t('stand.join.restore')}
            </Button>
          </li>
        ))}
      </ul>
    </>
  );
}

function Permissions({ s, locked }: { s: AppState; locked: boolean }) {
  const policy = (right: SetupRight): RightPolicy => {
    const v = s.setup?.[right];
    return v === 'owners' || v === 'selected' || v === 'members' ? v : right === 'createProjects' ? 'members' : 'owners';
  };
  return (
    <div className="su-page">
      {(['createProjects', 'editTemplates'] as const).map((right) => (
        <div key={right} className="su-way">
          <h3 className="su-sub">{t(`einr.key.${right}`)}</h3>
          {locked ? (
            <p className="su-hint">{t(`settings.policy.${policy(right)}`)}</p>
          ) : (
            <Segmented
              label={t(`einr.key.${right}`)}
              value={policy(right)}
              options={(['members', 'owners', 'selected'] as const).map((p) => ({ value: p, label: t(`settings.policy.${p}`) }))}
              onChange={(p) => change(t(`einr.key.${right}`), (d) => setRightPolicy(d, right, p))}
            />
          )}
        </div>
      ))}
    </div>
  );
}

function Body({ s, section }: { s: AppState; section: CompanySection }) {
  const locked = !mayChange(s);
  switch (section) {
    case 'account':
      return (
        <div className="su-page">
          <p className="su-row">
            <strong>{s.company.name}</strong>
          </p>
          <ConsentSection s={s} />
        </div>
      );
    case 'storage':
      return (
        <div className="su-page">
          <Identity s={s} />
          <StoragePicker s={s} mode="owner" />
          <ImportSection s={s} />
          <Backups s={s} />
          <DeviceSection s={s} />
        </div>
      );
    case 'team':
      return (
        <div className="su-page">
          <TeamSection s={s} />
          <MailboxSection s={s} />
          {s.company.sharedMailboxId && <MailboxAccessSettings s={s} locked={locked} />}
        </div>
      );
    case 'modules':
      return (
        <div className="su-page">
          {locked && <LockedNotice s={s} />}
          {COMPANY_MODULES.map((m) => (
            <SwitchRow key={m} label={moduleLabel(m)} on={moduleOn(s, m)} disabled={locked} onChange={(on) => change(moduleLabel(m), (d) => setModule(d, m, on))} />
          ))}
        </div>
      );
    case 'permissions':
      return (
        <div className="su-page">
          {locked && <LockedNotice s={s} />}
          <Permissions s={s} locked={locked} />
        </div>
      );
    case 'work':
      return (
        <div className="su-page">
          {locked && <LockedNotice s={s} />}
          <CompanyMailSettings s={s} locked={locked} />
          <CompanyWorkSettings s={s} locked={locked} />
        </div>
      );
  }
}

/** The section the dialog opens at: the requested one, else the first open one, else the account. */
export function firstSection(s: AppState, requested?: string): CompanySection {
  if (requested && (COMPANY_SECTIONS as readonly string[]).includes(requested)) return requested as CompanySection;
  if (!s.setup?.completedAt) return COMPANY_SECTIONS.find((x) => !sectionDone(s, x)) ?? 'account';
  return 'account';
}

export default function CompanySetupDialog({ request, onClose }: { request: { section?: string }; onClose: () => void }) {
  const s = useAppState();
  const [section, setSection] = useState<CompanySection>(() => firstSection(s, request?.section));
  const completed = !!s.setup?.completedAt;
  const index = COMPANY_SECTIONS.indexOf(section);
  const last = index === COMPANY_SECTIONS.length - 1;
  const finish = () => {
    mutate(t('settings.completed'), (d) => completeSetup(d));
    showToast(t('settings.companyDone'));
    onClose();
  };
  const footer = completed ? (
    <Button variant="primary" onClick={onClose}>
      {t('settings.done')}
    </Button>
  ) : (
    <>
      <span className="su-hint">{t('settings.stepOf', { n: index + 1, count: COMPANY_SECTIONS.length })}</span>
      <Button disabled={index === 0} onClick={() => setSection(COMPANY_SECTIONS[index - 1])}>
        {t('settings.back')}
      </Button>
      {last ? (
        <Button variant="primary" disabled={!mayChange(s)} onClick={finish}>
          {t('settings.finish')}
        </Button>
      ) : (
        <Button variant="primary" onClick={() => setSection(COMPANY_SECTIONS[index + 1])}>
          {t('settings.next')}
        </Button>
      )}
    </>
  );
  return (
    <DialogFrame title={t('stand.file.setup')} onClose={onClose} width={860} footer={footer}>
      <div className="su-settings">
        <nav className="su-nav" aria-label={t('stand.file.setup')}>
          {COMPANY_SECTIONS.map((x) => (
            <button key={x} type="button" data-section={x} className={`su-nav-item${x === section ? ' is-on' : ''}`} aria-current={x === section ? 'page' : undefined} onClick={() => setSection(x)}>
              <span>{t(TITLE[x])}</span>
              {!completed && !sectionDone(s, x) && <span className="su-tag">{t('settings.open')}</span>}
            </button>
          ))}
        </nav>
        <div className="su-settings-body" data-settings-section={section}>
          {/* The storage and team sections bring their own headings. */}
          {section !== 'storage' && section !== 'team' && <h2 className="su-title">{t(TITLE[section])}</h2>}
          <Body s={s} section={section} />
        </div>
      </div>
    </DialogFrame>
  );
}
