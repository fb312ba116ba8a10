// The context-menu entry that runs an automation by hand on a project, a mail
// or a file. The automation engine hands in how a run starts (with the
// user's consent) and which shared automations are approved here; until it
// does, no entry is shown, as nothing could run it.
import type { AppState } from '../state/core/records';
import type { MenuEntry } from '../kit/menuEntry';
import { automationName, itemProject, manualAutomations, noneApproved, type ApprovedHere, type ManualAutomation, type ManualTarget } from '../state/domain/automations/manualAutomations';
import { t } from '../shell/lang';

export type ManualRun = (def: ManualAutomation, target: { kind: ManualTarget; id: string }) => unknown;

let runner: { run: ManualRun; approvedHere: ApprovedHere } | null = null;

/** The engine's way to start a run; approvedHere defaults to no shared automation. */
export function setManualRunner(run: ManualRun | null, approvedHere: ApprovedHere = noneApproved): void {
  runner = run ? { run, approvedHere } : null;
}

const TARGETS: readonly string[] = ['project', 'mail', 'file'];

export function automationEntry(state: AppState, kind: string, itemId: string): MenuEntry | null {
  if (!runner || !TARGETS.includes(kind)) return null;
  const target = kind as ManualTarget;
  const { run, approvedHere } = runner;
  const list = manualAutomations(state, target, itemProject(state, target, itemId)?.id, itemId, approvedHere);
  const start = (def: ManualAutomation) => () => run(def, { kind: target, id: itemId });
  if (!list.length) return null;
  if (list.length === 1) return { label: t('shell.runAutomationNamed', { name: automationName(list[0]) }), onSelect: start(list[0]) };
  return { label: t('shell.runAutomation'), items: list.map((def) => ({ label: automationName(def), onSelect: start(def) })) };
}
