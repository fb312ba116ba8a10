// The first run: every rule about its paths and steps. The person's record
// lives inside their personal setup, so it syncs with their settings; every
// writer changes the state it is given, inside a state change of the caller.
import type { AppState, PersonalSetup } from '../state/core/records';
import { ensurePersonalRoot } from '../state/domain/files/storage';
import { isSteward } from '../state/domain/setup/rights';
import { COMPANY_MODULES, ensurePersonalSetup, mainStorage, moduleOn, personalSetupOf, updateSetup } from '../state/domain/setup/setup';
import { companyWorkflowList } from '../state/domain/workflow/workflow';
import { nextProjectNumber } from '../state/domain/numbers/projectNumbers';
import { storageLabel } from '../state/domain/files/storagePlaces';
import { t } from '../shell/lang';

export type FirstRunPath = 'owner' | 'member' | 'local' | 'demo';
export type FirstRunStep = 'role' | 'storage' | 'import' | 'mailbox' | 'team' | 'preset' | 'modules' | 'personal' | 'device' | 'summary';

export interface TourRecord {
  seen: string[];
  chapter?: string;
  doneAt?: string;
  skippedAt?: string;
}

export interface FirstRunRecord {
  path: FirstRunPath;
  step: FirstRunStep | '';
  startedAt: string;
  doneAt?: string;
  skippedAt?: string;
  skipped?: FirstRunStep[];
  presetId?: string;
  tour: TourRecord;
  tips: { seen: string[]; off?: boolean };
  itAddress?: string;
  guideAt?: string;
  checkedAt?: string;
}

export const FIRST_RUN_STEPS: Readonly<Record<FirstRunPath, readonly FirstRunStep[]>> = {
  owner: ['role', 'storage', 'import', 'mailbox', 'team', 'preset', 'modules', 'personal', 'device', 'summary'],
  member: ['role', 'personal', 'device', 'summary'],
  local: ['role', 'preset', 'modules', 'personal', 'summary'],
  demo: [],
};

const iso = (now: Date) => now.toISOString();

export function firstRunOf(state: AppState, person: string = state.me): FirstRunRecord | undefined {
  return personalSetupOf(state, person).firstRun as FirstRunRecord | undefined;
}

/** The record of me, for writing; none when there is none yet. */
function own(state: AppState): FirstRunRecord | undefined {
  return state.personalSetup?.[state.me]?.firstRun as FirstRunRecord | undefined;
}

function writeRecord(state: AppState, record: FirstRunRecord): FirstRunRecord {
  const personal: PersonalSetup = ensurePersonalSetup(state);
  personal.firstRun = record;
  return personal.firstRun as FirstRunRecord;
}

/** The company exists once its setup records a completion or the shared setup document has been read. */
export function companyExists(state: AppState): boolean {
  return !!state.setup?.completedAt || !!state.graph?.docs?.setup;
}

export function detectPath(state: AppState, local: boolean): FirstRunPath {
  if (local) return 'local';
  return companyExists(state) ? 'member' : 'owner';
}

/** Whether I may manage the company setup. */
export function mayManageSetup(state: AppState): boolean {
  return isSteward(state.people.find((p) => p.id === state.me), state);
}

export function beginFirstRun(state: AppState, path: FirstRunPath, now: Date): FirstRunRecord {
  const before = own(state);
  if (before && !before.doneAt && !before.skippedAt && before.path !== 'demo') return before;
  const doneAtOnce = !!personalSetupOf(state).completedAt && path !== 'demo';
  const steps = FIRST_RUN_STEPS[path];
  const record: FirstRunRecord = {
    path,
    step: steps[0] ?? '',
    startedAt: iso(now),
    ...(doneAtOnce || path === 'demo' ? { doneAt: iso(now) } : {}),
    tour: before?.tour ?? { seen: [] },
    tips: before?.tips ?? { seen: [] },
  };
  const written = writeRecord(state, record);
  if ((path === 'owner' || path === 'member') && !doneAtOnce) ensurePersonalRoot(state, state.me);
  return written;
}

export function setFirstRunPath(state: AppState, path: FirstRunPath): void {
  const r = own(state);
  if (!r) return;
  r.path = path;
  r.step = FIRST_RUN_STEPS[path][0] ?? '';
}

export function goToStep(state: AppState, step: FirstRunStep): void {
  const r = own(state);
  if (r && FIRST_RUN_STEPS[r.path].includes(step)) r.step = step;
}

export function stepIndex(record: FirstRunRecord): number {
  const i = FIRST_RUN_STEPS[record.path].indexOf(record.step as FirstRunStep);
  return i < 0 ? 0 : i;
}

export function nextStep(state: AppState, skip = false): void {
  const r = own(state);
  if (!r) return;
  const steps = FIRST_RUN_STEPS[r.path];
  const current = r.step as FirstRunStep;
  const skipped = (r.skipped ?? []).filter((s) => s !== current);
  if (skip && current) skipped.push(current);
  if (skipped.length) r.skipped = skipped;
  else delete r.skipped;
  const i = stepIndex(r);
  r.step = steps[Math.min(i + 1, steps.length - 1)] ?? '';
}

export function prevStep(state: AppState): void {
  const r = own(state);
  if (!r) return;
  const i = stepIndex(r);
  r.step = FIRST_RUN_STEPS[r.path][Math.max(i - 1, 0)] ?? '';
}

export function setPresetChoice(state: AppState, id: string | null): void {
  const r = own(state);
  if (!r) return;
  if (id) r.presetId = id;
  else delete r.presetId;
}

export function finishFirstRun(state: AppState, now: Date): void {
  const r = own(state);
  if (!r) return;
  if (r.path === 'owner' || r.path === 'local') {
    const setup = state.setup;
    if (!setup?.completedAt) updateSetup(state, { completedAt: iso(now), completedBy: setup?.completedBy ?? state.me });
  }
  ensurePersonalSetup(state).completedAt = iso(now);
  r.doneAt = iso(now);
  r.step = 'summary';
}

export function skipFirstRun(state: AppState, now: Date): void {
  const r = own(state);
  if (r) r.skippedAt = iso(now);
}

function reopen(state: AppState, path: FirstRunPath, now: Date): void {
  const before = own(state);
  const record: FirstRunRecord = before ? { ...before } : { path, step: 'role', startedAt: iso(now), tour: { seen: [] }, tips: { seen: [] } };
  record.path = path;
  record.step = 'role';
  delete record.doneAt;
  delete record.skippedAt;
  writeRecord(state, record);
}

export function reopenAsMember(state: AppState, now: Date): void {
  reopen(state, 'member', now);
}

export function reopenFirstRun(state: AppState, now: Date): void {
  reopen(state, own(state)?.path === 'local' ? 'local' : detectPath(state, false), now);
}

export function needsFirstRun(state: AppState): boolean {
  const r = firstRunOf(state);
  return !!r && r.path !== 'demo' && !r.doneAt && !r.skippedAt;
}

export function skipTour(state: AppState, now: Date): void {
  const r = own(state);
  if (r) r.tour = { ...r.tour, skippedAt: iso(now) };
}

export function setItAddress(state: AppState, address: string): void {
  const r = own(state);
  if (r) r.itAddress = address.trim();
}

export function markGuideCreated(state: AppState, now: Date): void {
  const r = own(state);
  if (r) r.guideAt = iso(now);
}

export function markChecked(state: AppState, now: Date): void {
  const r = own(state);
  if (r) r.checkedAt = iso(now);
}

/**
 * The role step's rule: while the company exists and I may not manage it, an
 * owner path turns to member. Also asked before an owner finishes, so that a
 * company setup that arrived late (after the first sync gave up waiting) is
 * joined rather than set up a second time.
 */
export function settlePath(state: AppState): boolean {
  const r = own(state);
  if (!r || r.path !== 'owner' || !companyExists(state) || mayManageSetup(state)) return false;
  setFirstRunPath(state, 'member');
  return true;
}

/** The first name of a person's display name; empty when there is none. */
export function firstName(name: string | undefined): string {
  return (name ?? '').trim().split(/\s+/)[0] ?? '';
}

/** The greeting of the first run; a person without a first name gets "Hi" without a dangling blank. */
export function greeting(name: string | undefined): string {
  return t('firstRun.hello', { name: firstName(name) }).trim();
}

/** What the company is set up with, for the summary and the IT guide. */
export function companyFacts(state: AppState) {
  return {
    statuses: companyWorkflowList(state)
      .filter((x) => x.kind !== 'canceled')
      .map((x) => x.name),
    templates: state.templates.filter((x) => x.active).map((x) => ({ name: x.name, variables: (x.variables ?? []).map((v) => v.label) })),
    nextNumber: nextProjectNumber(state),
    storage: storageLabel(mainStorage(state)),
    modules: COMPANY_MODULES.filter((m) => moduleOn(state, m)),
  };
}
