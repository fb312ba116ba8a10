// The onboarding layer: the first-run wizard while the person's first-run
// record asks for it (a modal layer with the steps of the person's path on a
// rail, a header with dots on a phone, the page of the current step and the
// footer); after it, the tour's offer, the tips and the setup banner.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Check, Minus } from 'lucide-react';
import { FramePart, openDialog, showToast } from '../layout/frame';
import { Button, useNarrow } from '../kit/primitives';
import { useTabTrap } from '../kit/focusTrap';
import { localeTag, t, useLang } from '../shell/lang';
import { PRODUCT_MARK } from '../shell/mark';
import { getMode, getState, mutate, useAppState } from '../state/core/store';
import type { AppState } from '../state/core/records';
import { COMPANY_MODULES, moduleOn, personalSetupOf, setModule } from '../state/domain/setup/setup';
import { companyWorkflowList } from '../state/domain/workflow/workflow';
import { onboardingParts, tourChapters, tourLength } from '../state/domain/setup/tour';
import { ownWindow } from '../shell/page';
import { BUILT_IN_PRESETS } from '../content/presets';
import { applyPreset, presetChanges } from '../content/presets/companyPresets';
import { adminMissing } from './access';
import { resumeConnect } from './connect';
import { accessAuth, accessEngine } from './engine';
import { accessContext, openFullAccess } from './shared';
import {
  companyExists,
  companyFacts,
  detectPath,
  finishFirstRun,
  FIRST_RUN_STEPS,
  greeting,
  firstRunOf,
  goToStep,
  mayManageSetup,
  nextStep,
  prevStep,
  setFirstRunPath,
  setPresetChoice,
  settlePath,
  skipFirstRun,
  skipTour,
  stepIndex,
  type FirstRunPath,
  type FirstRunRecord,
  type FirstRunStep,
} from './firstrun';
import './access.css';

const MODULE_LABEL: Record<string, string> = {
  tasks: 'common.tasks',
  chat: 'firstRun.moduleChat',
  notes: 'common.notes',
  time: 'common.timeClock',
  insights: 'common.analytics',
};

export function stepTitle(step: FirstRunStep): string {
  if (step === 'import' || step === 'mailbox' || step === 'device') return t(`einr.step.${step}`);
  return t(`firstRun.step.${step}`);
}

const change = (recipe: (d: AppState) => void) => mutate(t('firstRun.title'), recipe, { undoable: false });


export default function FirstRunLayer() {
  useLang();
  const s = useAppState();
  // The prerequisite notices follow the state from the first main view on, once per page.
  useEffect(() => void import('./prereqActions').then((m) => m.watchPrereqs()), []);
  // Task reminders and news notifications, once per page.
  useEffect(() => void import('./watchers').then((m) => m.startWatchers()), []);
  // Someone who sent the guide to IT before a restart finds the connect panel again.
  useEffect(() => {
    const auth = accessAuth();
    if (!auth) return;
    void resumeConnect({
      attached: !!accessEngine()?.status()?.account,
      clientId: () => auth.getConfig().then((c) => c.clientId ?? ''),
      open: () => openDialog({ type: 'full-access', connect: true }),
    });
  }, []);
  if (!s) return null;
  const parts = onboardingParts(s);
  if (parts[0] === 'wizard') return <Wizard s={s} record={firstRunOf(s)!} />;
  // The tour's offer, the tips and the setup banner belong to the main window only.
  if (ownWindow) return null;
  return (
    <>
      {parts.map((name) => (
        <FramePart key={name} name={name as 'tour-offer' | 'tips' | 'setup-banner'} />
      ))}
    </>
  );
}

function Wizard({ s, record }: { s: AppState; record: FirstRunRecord }) {
  const narrow = useNarrow();
  const surface = useRef<HTMLDivElement>(null);
  const heading = useRef<HTMLDivElement>(null);
  useTabTrap(surface);
  const steps = FIRST_RUN_STEPS[record.path];
  const index = stepIndex(record);
  const step = steps[index];
  const last = index === steps.length - 1;

  useEffect(() => {
    heading.current?.focus({ preventScroll: true });
  }, [step]);

  const later = () => {
    mutate(t('firstRun.later'), (d) => skipFirstRun(d, new Date()), { undoable: false });
    showToast(t('firstRun.skippedToast'));
  };

  const next = async (skip: boolean) => {
    if (step === 'preset' && !skip && record.presetId) {
      const chosen = BUILT_IN_PRESETS.find((p) => p.id === record.presetId);
      const applied = Array.isArray(s.setup?.presets) && (s.setup.presets as { id?: string }[]).some((p) => p.id === record.presetId);
      if (chosen && !applied) {
        try {
          const preset = await chosen.load();
          const label = t('firstRun.presetApplied', { name: preset.name });
          mutate(label, (d) => void applyPreset(d, preset, presetChanges(d, preset).filter((c) => c.status === 'new').map((c) => c.key)));
          showToast(label);
        } catch (e) {
          console.error('Vorlage', e);
        }
      }
    }
    change((d) => nextStep(d, skip));
  };

  const finish = (tour: boolean) => {
    // A company setup that arrived after the first sync gave up waiting is joined, not set up a second time.
    if (record.path === 'owner' && settleNeeded(getState())) {
      change((d) => void settlePath(d));
      return;
    }
    mutate(
      t('firstRun.done'),
      (d) => {
        finishFirstRun(d, new Date());
        if (!tour) skipTour(d, new Date());
      },
      { undoable: false },
    );
    if (tour) openDialog({ type: 'tour' });
  };

  const footer = (
    <div className="fr-foot">
      {!narrow && <span className="fr-of">{t('firstRun.stepOf', { n: index + 1, count: steps.length })}</span>}
      <span className="fr-gap" />
      {index > 0 && (
        <Button variant="ghost" onClick={() => change(prevStep)}>
          {t('common.back')}
        </Button>
      )}
      {last ? (
        <>
          <Button onClick={() => finish(false)}>{t('firstRun.go')}</Button>
          <Button variant="primary" onClick={() => finish(true)}>
            {t('firstRun.startTour')}
          </Button>
        </>
      ) : (
        <>
          {step !== 'role' && <Button onClick={() => next(true)}>{t('firstRun.skip')}</Button>}
          <Button variant="primary" onClick={() => next(false)}>
            {t('common.next')}
          </Button>
        </>
      )}
    </div>
  );

  return (
    <div className="fr-backdrop">
      <div className="fr-surface" ref={surface} role="dialog" aria-modal="true" aria-label={t('firstRun.title')} data-first-run={record.path} data-step={step}>
        {narrow ? (
          <div className="fr-head">
            <span className="fr-dots" aria-hidden="true">
              {steps.map((x, i) => (
                <span key={x} className={i <= index ? 'is-on' : ''} />
              ))}
            </span>
            <span className="fr-of">{t('tour.of', { n: index + 1, count: steps.length })}</span>
            <Button variant="ghost" onClick={later}>
              {t('firstRun.later')}
            </Button>
          </div>
        ) : (
          <nav className="fr-rail" aria-label={t('firstRun.title')}>
            <div className="fr-mark">{PRODUCT_MARK}</div>
            <ol className="fr-steps">
              {steps.map((x, i) => {
                const skipped = record.skipped?.includes(x);
                return (
                  <li key={x}>
                    <button type="button" className={`fr-step${i === index ? ' is-current' : ''}`} aria-current={i === index ? 'step' : undefined} onClick={() => change((d) => goToStep(d, x))}>
                      <span className="fr-step-mark" aria-hidden="true">
                        {i < index ? skipped ? <Minus size={14} /> : <Check size={14} /> : i + 1}
                      </span>
                      {stepTitle(x)}
                    </button>
                  </li>
                );
              })}
            </ol>
            <Button variant="ghost" onClick={later}>
              {t('firstRun.later')}
            </Button>
          </nav>
        )}
        <div className="fr-body">
          {/* The scroll area takes focus, so that a long page scrolls by keyboard too. */}
          <div className="fr-page" ref={heading} tabIndex={0} role="region" aria-label={stepTitle(step)}>
            <StepPage s={s} record={record} step={step} />
          </div>
          {footer}
        </div>
      </div>
    </div>
  );
}

/** Whether the owner path has to turn to member: the company exists and I may not manage it. */
function settleNeeded(s: AppState): boolean {
  const r = firstRunOf(s);
  return !!r && r.path === 'owner' && companyExists(s) && !mayManageSetup(s);
}

function StepPage({ s, record, step }: { s: AppState; record: FirstRunRecord; step: FirstRunStep }) {
  switch (step) {
    case 'role':
      return <RoleStep s={s} record={record} />;
    case 'preset':
      return <PresetStep s={s} record={record} />;
    case 'storage':
      return <FramePart name="setup-step" step="storage" onDone={() => change((d) => nextStep(d))} />;
    case 'team': {
      const teamRoles = accessContext(s).report.find((e) => e.def.id === 'teamRoles');
      return (
        <>
          <Title title={t('einr.team.title')} lead={t('einr.team.lead')} />
          {teamRoles?.state === 'admin' && (
            <div className="fr-callout">
              <span>{t('firstRun.teamRolesMissing')}</span>
              <Button onClick={openFullAccess}>{t('firstRun.unlock')}</Button>
            </div>
          )}
          <FramePart name="setup-step" step="team" />
        </>
      );
    }
    case 'modules':
      return <ModulesStep s={s} />;
    case 'summary':
      return <Summary s={s} record={record} />;
    default:
      return <FramePart name="setup-step" step={step} />;
  }
}

function Title({ title, lead }: { title: string; lead?: string }) {
  return (
    <>
      <h2 className="fr-title">{title}</h2>
      {lead && <p className="fr-lead">{lead}</p>}
    </>
  );
}

function Choice({ on, title, hint, tag, onPick }: { on: boolean; title: string; hint?: string; tag?: string; onPick: () => void }) {
  return (
    <button type="button" role="radio" aria-checked={on} className={`fr-choice${on ? ' is-on' : ''}`} onClick={onPick}>
      <span className="fr-choice-title">
        {title}
        {tag && <span className="fr-tag">{tag}</span>}
      </span>
      {hint && <span className="fr-choice-hint">{hint}</span>}
    </button>
  );
}

function RoleStep({ s, record }: { s: AppState; record: FirstRunRecord }) {
  const exists = companyExists(s);
  const manage = mayManageSetup(s);
  const [picking, setPicking] = useState(false);
  const need = record.path === 'owner' && exists && !manage;
  useEffect(() => {
    if (need) change((d) => void settlePath(d));
  }, [need]);
  const me = s.people.find((p) => p.id === s.me);
  const origin = originLine(s);
  const waits = !!personalSetupOf(s).waitsForCompany;
  const setPath = (path: FirstRunPath, wait = false) =>
    change((d) => {
      setFirstRunPath(d, path);
      const personal = (d.personalSetup ??= {})[d.me] ?? ((d.personalSetup[d.me] = {}));
      if (wait) personal.waitsForCompany = true;
      else delete personal.waitsForCompany;
    });
  if (record.path === 'local') return <Title title={greeting(me?.name)} lead={t('firstRun.roleLocal')} />;
  if (!!s.graph?.guest) {
    return (
      <>
        <Title title={t('einr.guest.title')} lead={t('einr.guest.lead', { company: s.company.name })} />
        <p className="fr-lead">{t('einr.guest.hint')}</p>
      </>
    );
  }
  if (exists) {
    return (
      <>
        <Title title={t(manage ? 'einr.role.existsTitle' : 'einr.role.joinTitle')} lead={t(manage ? 'einr.role.existsLead' : 'einr.role.joinLead', { company: s.company.name })} />
        {origin && <p className="fr-lead">{origin}</p>}
        {manage && (
          <div className="fr-choices" role="radiogroup" aria-label={t('firstRun.title')}>
            <Choice on={record.path === 'owner'} title={t('firstRun.optionOwner')} hint={t('firstRun.optionOwnerHint')} onPick={() => setPath('owner')} />
            <Choice on={record.path === 'member'} title={t('firstRun.optionMember')} hint={t('firstRun.optionMemberHint')} onPick={() => setPath('member')} />
          </div>
        )}
      </>
    );
  }
  const detected = detectPath(s, getMode() === 'real' && !s.graph?.account && s.me === 'u-local');
  const current = picking ? 'pick' : record.path === 'owner' ? 'owner' : waits ? 'wait' : 'pick';
  return (
    <>
      <Title title={t('einr.role.notFoundTitle')} lead={t('einr.role.notFoundLead')} />
      <div className="fr-choices" role="radiogroup" aria-label={t('firstRun.title')}>
        <Choice
          on={current === 'owner'}
          title={t('einr.role.setUp')}
          tag={detected === 'owner' ? t('firstRun.detected') : undefined}
          onPick={() => {
            setPicking(false);
            setPath('owner');
          }}
        />
        <Choice
          on={current === 'pick'}
          title={t('einr.role.pick')}
          onPick={() => {
            setPicking(true);
            setPath('member');
          }}
        />
        <Choice
          on={current === 'wait'}
          title={t('einr.role.wait')}
          onPick={() => {
            setPicking(false);
            setPath('member', true);
          }}
        />
      </div>
      {picking && <FramePart name="setup-step" step="storage" mode="join" />}
    </>
  );
}

/** Who set the company up and when, when the setup says so. */
function originLine(s: AppState): string {
  const o = s.setup?.origin as { me?: string; name?: string; at?: string } | undefined;
  if (!o?.at) return '';
  const name = o.name || s.people.find((p) => p.id === o.me || p.email === o.me)?.name || '';
  if (!name) return '';
  const date = new Date(o.at).toLocaleDateString(localeTag(), { day: 'numeric', month: 'long', year: 'numeric' });
  return t('einr.role.joinBy', { name, date });
}

function PresetStep({ s, record }: { s: AppState; record: FirstRunRecord }) {
  const chosen = BUILT_IN_PRESETS.find((p) => p.id === record.presetId);
  const statuses = companyWorkflowList(s)
    .filter((x) => x.kind !== 'canceled')
    .map((x) => x.name);
  return (
    <>
      <Title title={t('firstRun.presetTitle')} lead={t('firstRun.presetLead')} />
      <div className="fr-preset">
        <div className="fr-choices" role="radiogroup" aria-label={t('firstRun.presetTitle')}>
          {BUILT_IN_PRESETS.map((p) => (
            <Choice key={p.id} on={record.presetId === p.id} title={p.name} hint={p.description} onPick={() => change((d) => setPresetChoice(d, p.id))} />
          ))}
          <Choice on={!record.presetId} title={t('firstRun.presetNone')} hint={t('firstRun.presetNoneHint')} onPick={() => change((d) => setPresetChoice(d, null))} />
        </div>
        <dl className="fr-preview">
          <dt>{t('firstRun.presetStatuses')}</dt>
          <dd>{statuses.join(' → ')}</dd>
          <dt>{t('firstRun.presetModules')}</dt>
          <dd>{COMPANY_MODULES.map((m) => `${t(MODULE_LABEL[m])} ${t(moduleOn(s, m) ? 'firstRun.on' : 'firstRun.off')}`).join(' · ')}</dd>
          {chosen && (
            <>
              <dt>{t('firstRun.presetTemplates')}</dt>
              <dd>{chosen.description}</dd>
            </>
          )}
        </dl>
      </div>
      <p className="fr-lead">{t('firstRun.presetAdds')}</p>
    </>
  );
}

function ModulesStep({ s }: { s: AppState }) {
  return (
    <>
      <Title title={t('firstRun.modulesTitle')} lead={t('firstRun.modulesLead')} />
      <div className="fr-modules">
        {COMPANY_MODULES.map((m) => {
          const on = moduleOn(s, m);
          return (
            <label key={m} className="fr-module">
              <input type="checkbox" checked={on} onChange={() => mutate(t(on ? 'modules.off' : 'modules.on', { name: t(MODULE_LABEL[m]) }), (d) => setModule(d, m, !on))} />
              <span className="fr-module-text">{t(MODULE_LABEL[m])}</span>
            </label>
          );
        })}
      </div>
    </>
  );
}

type Where = 'newProjects' | 'storage' | 'team' | 'modules' | 'work' | 'templates' | 'mine' | 'sidebar' | 'access';

const WHERE: Record<Where, string[]> = {
  newProjects: ['common.companySettings', 'onboarding.newProjects'],
  storage: ['common.companySettings', 'common.mainStorage'],
  team: ['common.companySettings', 'setup.teamAndMailbox'],
  modules: ['common.companySettings', 'modules.title'],
  work: ['common.companySettings', 'work.title'],
  templates: ['common.company', 'common.templates'],
  mine: ['common.mySettings'],
  sidebar: ['firstRun.whereSidebar'],
  access: ['common.account', 'access.title'],
};

/** Where a setting can be changed later, as the menu path of its message keys. */
export function whereText(where: Where): string {
  return WHERE[where].map((k) => t(k)).join(' › ');
}

function Summary({ s, record }: { s: AppState; record: FirstRunRecord }) {
  const open = (step: FirstRunStep) => record.skipped?.includes(step);
  const rows: { label: string; value: ReactNode; step?: FirstRunStep; where?: Where }[] = [];
  const applied = Array.isArray(s.setup?.presets) ? (s.setup.presets as { name?: string }[]) : [];
  const onModules = COMPANY_MODULES.filter((m) => moduleOn(s, m)).map((m) => t(MODULE_LABEL[m]));
  const facts = companyFacts(s);
  if (record.path === 'owner' || record.path === 'local') {
    rows.push({ label: t('firstRun.sumPreset'), value: applied.at(-1)?.name ?? t('firstRun.presetNone'), step: 'preset', where: 'newProjects' });
    rows.push({ label: t('firstRun.sumStatuses'), value: facts.statuses.join(' → '), where: 'newProjects' });
    rows.push({ label: t('firstRun.sumTemplates'), value: facts.templates.length ? facts.templates.map((x) => x.name).join(', ') : '—', where: 'templates' });
    rows.push({ label: t('firstRun.sumNumber'), value: facts.nextNumber || '—', where: 'newProjects' });
  }
  if (record.path === 'owner') {
    rows.push({ label: t('firstRun.sumStorage'), value: facts.storage, step: 'storage', where: 'storage' });
    rows.push({ label: t('firstRun.sumProjects'), value: String(s.projects.filter((p) => !p.archived).length), step: 'import', where: 'sidebar' });
    const mailbox = s.mailboxes.find((m) => m.id === s.company.sharedMailboxId);
    rows.push({ label: t('einr.mailbox.title'), value: mailbox ? mailbox.address || mailbox.name : t('firstRun.mailNoShared'), step: 'mailbox', where: 'team' });
    rows.push({ label: t('firstRun.sumTeam'), value: s.company.teamName || '—', step: 'team', where: 'team' });
  }
  if (record.path !== 'member') rows.push({ label: t('firstRun.sumModules'), value: onModules.join(', ') || '—', step: 'modules', where: 'modules' });
  if (record.path === 'member') {
    const mine = s.mailboxes.filter((m) => m.ownerId === s.me).map((m) => m.address || m.name);
    rows.push({ label: t('firstRun.sumMail'), value: mine.join(', ') || '—', step: 'personal', where: 'mine' });
    rows.push({ label: t('firstRun.sumOneDrive'), value: t(personalSetupOf(s).oneDriveConfirmed ? 'firstRun.on' : 'firstRun.off'), where: 'mine' });
  }
  rows.push({ label: t('firstRun.sumCount'), value: t(personalSetupOf(s).areaCount === 'all' ? 'firstRun.countAll' : 'firstRun.countIntake'), where: 'mine' });
  const ctx = accessContext(s);
  const waiting = adminMissing(ctx.report).length;
  rows.push({
    label: t('firstRun.sumAccess'),
    value: ctx.mode === 'local' ? t('firstRun.accessLocal') : waiting ? t('firstRun.accessWaiting', { count: waiting }) : t('firstRun.accessFull'),
    where: 'access',
  });
  return (
    <>
      <Title title={t('firstRun.summaryTitle')} lead={t('firstRun.summaryLead')} />
      <dl className="fr-summary">
        {rows.map((r) => (
          <div key={r.label} className="fr-sum-row">
            <dt>{r.label}</dt>
            <dd>{r.step && open(r.step) ? <span className="fr-tag" data-open="">{t('firstRun.summaryOpen')}</span> : r.value}</dd>
            {r.where && (
              <dd className="fr-where">
                {r.where === 'access' && ctx.mode !== 'local' ? (
                  <button type="button" className="si-link" onClick={openFullAccess}>
                    {whereText('access')}
                  </button>
                ) : (
                  whereText(r.where)
                )}
              </dd>
            )}
          </div>
        ))}
      </dl>
      <p className="fr-lead">{t('tour.offerText', tourLength(tourChapters(s).length))}</p>
    </>
  );
}
