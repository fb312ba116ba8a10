// Notices for task attachments that did not reach Planner or To Do, with the way out the error
// allows: wait, send again, or remove the attachment.
import type { AppState, Task, TaskAttachment } from '../state/core/records';
import { clearAttachmentError, removeTaskAttachment } from '../state/domain/tasks/tasks';
import { behoben, grundAusStatus, melde, t, type NoticeReport, type NoticeTarget, type Wer } from './outside';

export interface AttachmentError {
  code?: string;
  status?: number;
  /** The attachment waits for something (its task, its upload) and is sent again by itself. */
  wait?: boolean;
  text?: string;
}

export interface AttachmentNoticeContext {
  /** Where the task lives (the task backend). */
  backend: 'planner' | 'todo';
  /** Applies a labelled user change (the store's mutate). */
  mutate: (label: string, change: (draft: AppState) => void) => void;
}

export const attachmentNoticeKey = (taskId: string, attachmentId: string): string => `anhang:${taskId}:${attachmentId}`;

const REMOVABLE = new Set(['gone', 'cloud', 'max']);

/** Reports the attachment's error as a notice; nothing for an attachment without one. */
export function reportAttachmentNotice(task: Task, attachment: TaskAttachment & { url?: string }, context: AttachmentNoticeContext): void {
  const error = attachment.error as AttachmentError | undefined;
  if (!error) return;
  const where = context.backend === 'todo' ? 'To Do' : 'Planner';
  let wer: Wer = 'du';
  if (!error.wait && error.code === 'share') wer = error.status === 403 ? 'it' : 'du';
  else if (!error.wait && error.code === 'failed') wer = error.status ? grundAusStatus(error.status).wer : 'du';
  const name = attachment.name;
  const was = error.code === 'share' ? t('taskAtt.hw.share', { name }) : error.wait ? t('taskAtt.hw.wait', { name, where }) : t('taskAtt.hw.was', { name, where });
  const ziel: NoticeTarget = error.code === 'share' && attachment.url
    ? { art: 'datei', name, webUrl: attachment.url }
    : { art: context.backend === 'todo' ? 'todo' : 'aufgabe', name: task.title };
  const report: NoticeReport = {
    key: attachmentNoticeKey(task.id, attachment.id),
    bereich: 'aufgaben',
    was,
    ...(error.text ? { warum: error.text } : {}),
    wer,
    ziel,
    detail: `Aufgaben-Anhang ${error.code ?? (error.wait ? 'wartet' : '?')}${error.status ? ` HTTP ${error.status}` : ''}`,
  };
  if (error.wait) {
    report.vonSelbst = true;
    report.schwere = 'warnung';
  } else {
    report.erneut = () => context.mutate(t('taskAtt.retrying'), (draft) => clearAttachmentError(draft, task.id, attachment.id));
    if (error.code === 'share') report.schwere = 'warnung';
  }
  if (error.code && REMOVABLE.has(error.code)) {
    report.aktionen = [{
      label: t('taskAtt.remove'),
      run: () => {
        context.mutate(t('tasks.attachmentRemoved'), (draft) => removeTaskAttachment(draft, task.id, attachment.id));
        clearAttachmentNotice(task.id, attachment.id);
      },
    }];
  }
  melde(report);
}

export function clearAttachmentNotice(taskId: string, attachmentId: string): void {
  behoben(attachmentNoticeKey(taskId, attachmentId));
}
