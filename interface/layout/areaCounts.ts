// The counts beside the two areas of the sidebar and the phone drawer, with
// the words that explain them. My area counts either what is left to sort
// (the default) or, when I chose "all", every open thing of my projects.
import type { AppState } from '../state/core/records';
import { downloadsCount } from '../state/domain/files/fileIntake';
import { companyIntakeCount, openCounts, personalIntakeCount } from '../state/domain/projects/projectState';
import { areaCountOf, eventCountOf } from '../state/domain/setup/setup';
import type { Scope } from '../shell/page';

export interface AreaCount {
  count: number;
  /** Message keys of the count's accessible name and of its tooltip. */
  label: 'shell.intakeCount' | 'shell.openTasksAndUnhandledEmails';
  tip: string;
}

const EXPLAINED = { day: 'shell.openCountExplained', eve: 'shell.openCountExplainedEve', now: 'shell.openCountExplainedNow' } as const;

/** The open count of my area: what is left to sort, or, when I count all, the open totals of my projects and new downloads. */
export function personalAreaCount(state: AppState, now: number = Date.now()): AreaCount {
  if (areaCountOf(state) !== 'all') return { count: personalIntakeCount(state, now), label: 'shell.intakeCount', tip: 'mailview.countIntakeTip' };
  let count = downloadsCount(state);
  for (const p of state.projects) if (!p.archived) count += openCounts(state, p.id, 'personal', now).total;
  return { count, label: 'shell.openTasksAndUnhandledEmails', tip: EXPLAINED[eventCountOf(state)] };
}

export function companyAreaCount(state: AppState, now: number = Date.now()): AreaCount {
  return { count: companyIntakeCount(state, now), label: 'shell.intakeCount', tip: 'mailview.countCompanyTip' };
}

export function areaCount(state: AppState, scope: Scope, now: number = Date.now()): AreaCount {
  return scope === 'company' ? companyAreaCount(state, now) : personalAreaCount(state, now);
}

/** The explanation of a project's open total by my event-count mode. */
export function openCountExplained(state: AppState): string {
  return EXPLAINED[eventCountOf(state)];
}
