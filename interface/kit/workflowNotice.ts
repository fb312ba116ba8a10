// The gaps of a workflow as notice lines and status tags for the status editors.
import { t } from '../shell/lang';
import { defaultWorkflow, isOpenStatus, statusGaps, statusFlag, type StatusLike } from '../state/domain/workflow/workflow';

export interface WorkflowRow {
  def: StatusLike;
  key: string;
}

export interface WorkflowGaps {
  lines: string[];
  tags: Record<string, { label: string; tip: string }>;
}

export function workflowGaps(rows: readonly WorkflowRow[], scope: 'project' | 'company'): WorkflowGaps | null {
  const gaps = statusGaps(rows.map((r) => r.def));
  const lines: string[] = [];
  const tags: WorkflowGaps['tags'] = {};
  if (scope === 'project') {
    if (gaps.doneAt !== undefined || gaps.addDone) lines.push(t('status.gapProjectDone'));
    if (gaps.addStart) {
      const first = rows.find((r) => isOpenStatus(r.def)) ?? rows[0];
      lines.push(t('status.gapProjectStart', { name: first?.def.name ?? '' }));
    }
  } else {
    if (gaps.doneAt !== undefined) {
      const row = rows[gaps.doneAt];
      tags[row.key] = { label: t('status.gapDoneTag'), tip: t('status.gapDoneTip') };
    }
    const builtIn = defaultWorkflow();
    if (gaps.addDone) lines.push(t('status.gapAddDone', { name: builtIn.find((s) => statusFlag(s, 'countsDone'))?.name ?? '' }));
    if (gaps.addStart) lines.push(t('status.gapAddStart', { name: builtIn.find(isOpenStatus)?.name ?? '' }));
  }
  if (!lines.length && !Object.keys(tags).length) return null;
  return { lines, tags };
}
