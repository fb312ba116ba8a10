// The attachment and comment sections of a task's detail pane, the question
// "Who has it?" when a task starts waiting without anyone external, and the
// tasks section of a contact.
import { useEffect, useMemo, useRef, useState } from 'react';
import { CircleAlert, File, Link2, Mail, Paperclip, Plus, Send, Trash2, Upload, X } from 'lucide-react';
import { t } from '../shell/lang';
import { appLog } from '../shell/applog';
import { useHinweiseFuer } from '../shell/notices/notices';
import type { AppState, Task, TaskAttachment } from '../state/core/records';
import { formatWhen } from '../state/core/format';
import { isInTrash, nodeById, rootById } from '../state/domain/files/fileLookups';
import { addComment, attachFiles, attachLink, deleteComment, removeTaskAttachment } from '../state/domain/tasks/tasks';
import { isTaskDone, bucketsOf } from '../state/domain/workflow/workflow';
import { Avatar, IconButton, ProjectIcon } from './primitives';
import { useMenu } from './menu';
import { PickerPopover, dueBucket, dueLabel } from './pickers';
import { shortDateWithWeekday, isoDay } from './dates';
import { tryMutate } from './guarded';
import { graphRequest, navigate, noticeRow, openExternal, openInFilesTab, projectFilePicker, reportAttachmentNotice, saveDownload, startTransfer, toast, uploadToTask } from './shellLinks';
import { kitStore, useKitState } from './storeLink';
import { AssigneePicker, DoneCheck, StatusIcon, onAskExternal, takePendingAsk } from './externals';

/** An attachment as the sync engine may leave it: a To Do file record, an error with its text. */
type Attachment = TaskAttachment & {
  todo?: { id: string; kind: string; size?: number; mime?: string };
  error?: { code: string; text?: string; wait?: boolean };
};

/** Only web addresses with the two web schemes become link attachments. */
export function isWebAddress(text: string): boolean {
  try {
    const url = new URL(text.trim());
    return (url.protocol === 'https:' || url.protocol === 'http:') && !!url.hostname;
  } catch {
    return false;
  }
}

// ---------------------------------------------------------------- To Do download

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

/** Downloads a To Do file attachment through the sync engine's Graph client into the downloads folder. */
export async function downloadTodoAttachment(task: Task, attachment: Attachment): Promise<void> {
  const listId = task.graph?.extra?.todoListId as string | undefined;
  const taskGraphId = task.graph?.id;
  if (!listId || !taskGraphId || attachment.todo?.kind !== 'file') return;
  const handle = startTransfer({ name: attachment.name, kind: 'attachment', total: attachment.todo.size });
  try {
    const request = graphRequest();
    if (!request) throw new Error('offline');
    const answer = await request({
      method: 'GET',
      path: `/me/todo/lists/${listId}/tasks/${taskGraphId}/attachments/${attachment.todo.id}/$value`,
      responseType: 'base64',
      onProgress: (loaded, total) => handle.progress(loaded, total ?? attachment.todo?.size),
    });
    if (answer.status < 200 || answer.status > 299) throw new Error(`HTTP ${answer.status}`);
    const blob = new Blob([base64Bytes(String(answer.body ?? ''))], { type: attachment.todo.mime || 'application/octet-stream' });
    await saveDownload(blob, attachment.name, handle);
  } catch (error) {
    handle.fail(error);
    appLog('warn', 'aufgaben', `To-Do-Anhang nicht ladbar: ${error instanceof Error ? error.message : String(error)}`);
    toast(t('taskAtt.openFailed', { name: attachment.name }));
  }
}

// ---------------------------------------------------------------- attachments

export function openTaskAttachment(s: AppState, task: Task, attachment: Attachment): void {
  if (attachment.url) {
    openExternal(attachment.url);
    return;
  }
  if (attachment.todo?.kind === 'file' && !attachment.fileId) {
    void downloadTodoAttachment(task, attachment);
    return;
  }
  if (attachment.conversationId) {
    const conversation = attachment.conversationId;
    if (!s.mails.some((m) => m.conversationId === conversation)) {
      toast(t('common.emailNoLongerExists'));
      return;
    }
    const projectId = s.conversations[conversation];
    navigate(projectId ? { projectId, tab: 'mail', item: conversation } : { scope: 'personal', projectId: null, tab: 'mail', item: conversation });
    return;
  }
  if (attachment.fileId) {
    const node = nodeById(s, attachment.fileId);
    if (!node || isInTrash(s, node)) {
      toast(t('tasks.fileNoLongerExists'));
      return;
    }
    openInFilesTab(rootById(s, node.rootId), node.id);
  }
}

const reported = new Set<string>();
const noticeKey = (taskId: string, attachmentId: string) => `anhang:${taskId}:${attachmentId}`;

export function TaskAttachments({ s, task }: { s: AppState; task: Task }) {
  const menu = useMenu();
  const [linking, setLinking] = useState(false);
  const [link, setLink] = useState('');
  const [picking, setPicking] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const attachments = (task.attachments ?? []) as Attachment[];
  const prefix = `anhang:${task.id}:`;
  const notices = useHinweiseFuer((n) => n.key.startsWith(prefix));
  const failing = attachments.filter((a) => a.error);

  // Each erroneous attachment is reported once in this window, unless a notice stands already.
  useEffect(() => {
    for (const a of failing) {
      const key = noticeKey(task.id, a.id);
      if (reported.has(key) || notices.some((n) => n.key === key)) continue;
      reported.add(key);
      reportAttachmentNotice(task, a);
    }
  }, [failing, notices, task]);

  const commit = () => {
    const text = link.trim();
    if (!text) {
      setLinking(false);
      return;
    }
    const answer = tryMutate(t('tasks.linkAttached'), (d) => {
      const made = isWebAddress(text) ? attachLink(d, task.id, text) : null;
      return made ? { ok: true as const, id: made } : { ok: false as const, reason: t('tasks.notAValidAddressHttps') };
    });
    if (!answer.ok) return;
    setLink('');
    setLinking(false);
  };

  const upload = uploadToTask();
  const addMenu = (anchor: HTMLElement) =>
    menu.openBelow(
      anchor,
      () => [
        { label: t('tasks.fileFromTheProjectStorage'), icon: <File size={16} />, opens: true, onSelect: () => setPicking(true) },
        ...(upload && task.projectId ? [{ label: t('common.uploadFromComputer'), icon: <Upload size={16} />, opens: true, onSelect: () => upload(task) }] : []),
        { label: t('tasks.link'), icon: <Link2 size={16} />, onSelect: () => setLinking(true) },
      ],
      t('tasks.addAttachment'),
    );

  const shown = new Set(failing.map((a) => noticeKey(task.id, a.id)));
  return (
    <section className="tk-section" aria-label={t('tasks.attachments')}>
      <div className="tk-section-head">
        <h3>{t('tasks.attachments')}</h3>
        <IconButton icon={<Plus size={15} />} label={t('tasks.addAttachment')} small onClick={(e) => addMenu(e.currentTarget)} />
        {menu.element}
      </div>
      {attachments.length > 0 && (
        <ul className="tk-attachments">
          {attachments.map((a) => {
            const Icon = a.url ? Link2 : a.conversationId ? Mail : a.fileId || a.todo ? File : Paperclip;
            const wait = !!a.error && (a.error.wait || a.error.code === 'share');
            return (
              <li key={a.id} className="tk-attachment">
                <button type="button" className="tk-attachment-open" onClick={() => openTaskAttachment(s, task, a)}>
                  <Icon size={14} aria-hidden="true" />
                  <span className="app-ellipsis">{a.name}</span>
                  {a.error && <CircleAlert size={14} className={`tk-attachment-error${wait ? ' is-wait' : ''}`} aria-label={a.error.text ?? a.error.code} />}
                </button>
                <IconButton
                  icon={<X size={14} />}
                  small
                  label={t('tasks.removeAttachment')}
                  onClick={() => kitStore().mutate(t('tasks.attachmentRemoved'), (d) => removeTaskAttachment(d, task.id, a.id))}
                />
              </li>
            );
          })}
        </ul>
      )}
      {linking && (
        <input
          ref={input}
          className="app-input tk-link-input"
          type="url"
          autoFocus
          value={link}
          placeholder={t('tasks.https')}
          aria-label={t('tasks.link')}
          onChange={(e) => setLink(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              e.stopPropagation();
              commit();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              e.nativeEvent.stopImmediatePropagation();
              setLink('');
              setLinking(false);
            }
          }}
          onBlur={() => {
            if (document.hasFocus()) commit();
          }}
        />
      )}
      {notices.filter((n) => shown.has(n.key)).map((n) => (
        <div key={n.id} className="tk-attachment-notice">
          {noticeRow(n)}
        </div>
      ))}
      {picking &&
        projectFilePicker({
          projectId: task.projectId,
          onClose: () => setPicking(false),
          onPick: (nodes) => {
            setPicking(false);
            kitStore().mutate(t('tasks.fileAttached'), (d) => void attachFiles(d, task.id, nodes.map((n) => n.id)));
          },
        })}
    </section>
  );
}

// ---------------------------------------------------------------- comments

const clock = (iso: string) => {
  const d = new Date(iso);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

export function TaskComments({ s, task }: { s: AppState; task: Task }) {
  const [text, setText] = useState('');
  const send = () => {
    if (!text.trim()) return;
    kitStore().mutate(t('tasks.comment'), (d) => void addComment(d, task.id, text));
    setText('');
  };
  return (
    <section className="tk-section" aria-label={t('tasks.comments')}>
      <div className="tk-section-head">
        <h3>{t('tasks.comments')}</h3>
      </div>
      <ul className="tk-comments">
        {(task.comments ?? []).map((c) => {
          const author = s.people.find((p) => p.id === c.by);
          return (
            <li key={c.id} className="tk-comment">
              <Avatar person={author ?? { name: '?' }} size={22} title={false} />
              <div className="tk-comment-body">
                <div className="tk-comment-head">
                  <span className="tk-comment-author">{author?.name ?? ''}</span>
                  <span className="tk-comment-time" data-tip={`${shortDateWithWeekday(isoDay(new Date(c.at)))} ${clock(c.at)}`}>
                    {formatWhen(c.at)}
                  </span>
                  {c.by === s.me && (
                    <IconButton
                      icon={<Trash2 size={13} />}
                      small
                      label={t('tasks.deleteComment')}
                      onClick={() => kitStore().mutate(t('tasks.commentDeleted'), (d) => void deleteComment(d, task.id, c.id))}
                    />
                  )}
                </div>
                <div className="tk-comment-text">{c.text}</div>
              </div>
            </li>
          );
        })}
      </ul>
      <div className="tk-comment-new">
        <textarea
          className="app-input"
          rows={1}
          value={text}
          placeholder={t('tasks.writeAComment')}
          aria-label={t('tasks.comment')}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              send();
            }
          }}
        />
        <IconButton icon={<Send size={15} />} label={t('common.send')} disabled={!text.trim()} onClick={send} />
      </div>
    </section>
  );
}

// ---------------------------------------------------------------- "Who has it?"

function anchorOf(taskId: string): HTMLElement | null {
  const find = (attr: string) => [...document.querySelectorAll<HTMLElement>(`[${attr}]`)].find((el) => el.getAttribute(attr) === taskId) ?? null;
  return find('data-ext-anchor') ?? find('data-task-id');
}

/** The question's popover; the tasks view places it once. */
export function ExternalAsk() {
  const s = useKitState();
  const [asking, setAsking] = useState<{ taskId: string; anchor: HTMLElement } | null>(null);
  useEffect(
    () =>
      onAskExternal(() => {
        requestAnimationFrame(() => {
          const taskId = takePendingAsk();
          if (!taskId) return;
          const state = kitStore().getState();
          const task = state.tasks.find((x) => x.id === taskId && !x.deleted);
          const anchor = anchorOf(taskId);
          if (task && anchor) {
            anchor.scrollIntoView?.({ block: 'nearest' });
            setAsking({ taskId, anchor });
            return;
          }
          if (!task) return;
          const status = bucketsOf(state, task.projectId).find((b) => b.id === task.bucketId);
          toast(t('tasks.isNowIn', { title: task.title, status: status?.name ?? '' }), {
            label: t('tasks.assignExternally'),
            run: () => navigate({ projectId: task.projectId, tab: 'tasks', item: task.id }),
          });
        });
      }),
    [],
  );
  const task = asking ? s.tasks.find((x) => x.id === asking.taskId && !x.deleted) : undefined;
  if (!asking || !task) return null;
  const close = () => setAsking(null);
  const hasExternal = (task.externalIds ?? []).length > 0;
  return (
    <PickerPopover anchor={asking.anchor} label={t('tasks.whoHasIt')} width={280} keyboard onClose={close}>
      <div className="tk-ask-head">
        <strong>{t('tasks.whoHasIt')}</strong>
        <button type="button" className="app-btn is-ghost" onClick={close}>
          {hasExternal ? t('common.done') : t('common.skip')}
        </button>
      </div>
      <AssigneePicker taskId={task.id} externalOnly />
    </PickerPopover>
  );
}

// ---------------------------------------------------------------- a contact's tasks

export function ContactTasks({ s, contactId }: { s: AppState; contactId: string }) {
  const [showDone, setShowDone] = useState(false);
  const tasks = useMemo(() => s.tasks.filter((x) => !x.deleted && (x.externalIds ?? []).includes(contactId)), [s.tasks, contactId]);
  if (!tasks.length) return null;
  const open = tasks.filter((x) => !isTaskDone(s, x)).sort((a, b) => (a.due ?? '9999').localeCompare(b.due ?? '9999'));
  const done = tasks.filter((x) => isTaskDone(s, x));
  const row = (task: Task) => {
    const project = s.projects.find((p) => p.id === task.projectId);
    const status = bucketsOf(s, task.projectId).find((b) => b.id === task.bucketId);
    const bucket = task.due ? dueBucket(task.due, status?.reminders === false) : 'none';
    return (
      <li key={task.id} className="tk-contact-task">
        <DoneCheck s={s} task={task} />
        <button type="button" className="tk-contact-task-title app-ellipsis" onClick={() => navigate({ projectId: task.projectId, tab: 'tasks', item: task.id })}>
          {task.title}
        </button>
        {task.due && <span className={`tk-due is-${bucket}`}>{dueLabel(task.due)}</span>}
        {status && (
          <span className="tk-status-chip">
            <StatusIcon status={status} size={12} />
            {status.name}
          </span>
        )}
        {project && (
          <span data-tip={project.name}>
            <ProjectIcon project={project} size={14} />
          </span>
        )}
      </li>
    );
  };
  return (
    <section className="tk-section" aria-label={t('tasks.tasksWithThisContact')}>
      <div className="tk-section-head">
        <h3>{t('tasks.tasksWithThisContact')}</h3>
        <span className="app-count-badge">{open.length}</span>
      </div>
      {open.length ? <ul className="tk-contact-tasks">{open.map(row)}</ul> : <div className="app-muted">{t('common.nothingOpen')}</div>}
      {done.length > 0 && (
        <button type="button" className="app-btn is-ghost" aria-expanded={showDone} onClick={() => setShowDone(!showDone)}>
          {showDone ? t('tasks.hideCompleted') : t('tasks.done', { count: done.length })}
        </button>
      )}
      {showDone && <ul className="tk-contact-tasks is-done">{done.map(row)}</ul>}
    </section>
  );
}
