// Task actions and the pieces of task cards: check off or reopen with the
// approval rules, time tracking, moving, deleting with undo, duplicating, the
// task's context menu, the clipboard text of tasks, the check button, the
// time display, badges and the avatars of (external) assignees.
import { copyText } from './copyText';
import { useEffect, useState, type ReactNode } from 'react';
import {
  ArrowDown, Bell, Circle, CircleAlert, CircleCheck, CircleDashed, CircleDot, CircleSlash, Clock3, Copy, Eye, Folder,
  MessageSquare, Paperclip, Pause, Play, Repeat, Scissors, Send, Trash2, TriangleAlert, X, type LucideIcon,
} from 'lucide-react';
import { t } from '../shell/lang';
import type { AppState, Bucket, Contact, Person, Task } from '../state/core/records';
import { formatDuration } from '../state/core/format';
import { isTaskDone, bucketsOf, statusIcon, statusColor } from '../state/domain/workflow/workflow';
import { approversMessage, doneAction } from '../state/domain/setup/rights';
import { openActivity, pauseActivity, startActivity, trackedTime } from '../state/domain/tasks/timeclock';
import { externalChoices, externalLabel, isPrivateOrganization, toggleExternal, waitingWithoutExternal } from '../state/domain/tasks/taskItems';
import {
  PRIORITIES, REPEAT_OPTIONS, deleteTask, duplicateTask, moveTask, priorityLabel, reopenTask, restoreTask, setPriority,
  setTaskColor, setTaskDue, setTaskReminder, setTaskRepeat, toggleAssignee, toggleTaskDone,
} from '../state/domain/tasks/tasks';
import { Avatar, ColorDot, avatarInitials } from './primitives';
import { TAG_COLORS } from './colors';
import { addDaysToDay, isoDay, shortDateWithWeekday } from './dates';
import { tryMutate } from './guarded';
import { clipboardItems, m365MenuItem, selectItem, sendToEntry, toast } from './shellLinks';
import { taskLink } from '../state/domain/m365/m365Links';
import { shortcutLabel } from './shortcut';
import { kitStore, useKitState } from './storeLink';
import { DateTimeField } from './datefields';
import { SelectMenu, useMenu } from './menu';
import type { MenuEntries, MenuEntry } from './menuEntry';

const taskOf = (s: AppState, id: string) => s.tasks.find((x) => x.id === id && !x.deleted);

// ---------------------------------------------------------------- status icons

const STATUS_ICONS: Record<string, LucideIcon> = {
  circle: Circle,
  'circle-dot': CircleDot,
  'circle-check': CircleCheck,
  'circle-slash': CircleSlash,
  'circle-dashed': CircleDashed,
  'clock-3': Clock3,
  eye: Eye,
  folder: Folder,
  x: X,
};

export function StatusIcon({ status, size = 14 }: { status: Bucket | null | undefined; size?: number }) {
  const Icon = STATUS_ICONS[statusIcon(status)] ?? Circle;
  return <Icon size={size} color={`var(--tc-${statusColor(status)})`} aria-hidden="true" />;
}

// ---------------------------------------------------------------- actions

export function isRunning(state: AppState, taskId: string): boolean {
  return openActivity(state)?.taskId === taskId;
}

export function toggleDone(state: AppState, task: Task): void {
  if (isTaskDone(state, task)) {
    tryMutate(t('tasks.taskReopened'), (d) => reopenTask(d, task.id));
    return;
  }
  const review = doneAction(state, task) === 'review';
  const label = review ? t('approval.submitted') : t('tasks.taskCompleted');
  const answer = tryMutate(label, (d) => toggleTaskDone(d, task.id));
  if (!answer.ok) return;
  const store = kitStore();
  if (answer.review) {
    const undo = store.undoThis();
    toast(t('approval.submittedTo', { name: answer.review }), { label: t('common.undo'), run: undo });
    return;
  }
  if (!task.repeat) return;
  const next = store
    .getState()
    .tasks.find((x) => x.id !== task.id && !x.deleted && x.repeat === task.repeat && x.title === task.title && x.projectId === task.projectId && !x.completedAt);
  if (next?.due) toast(t('tasks.nextOccurrenceDue', { date: shortDateWithWeekday(next.due) }), { label: t('common.open2'), run: () => selectItem(next.id) });
}

export function toggleActivity(state: AppState, task: Task): void {
  if (isRunning(state, task.id)) tryMutate(t('common.activityPaused'), (d) => pauseActivity(d), { undoable: false });
  else tryMutate(t('common.activityStarted'), (d) => startActivity(d, task.projectId, task.id), { undoable: false });
}

export function moveTaskToBucket(task: Task, bucket: Bucket): void {
  const answer = tryMutate(t('common.movedTo', { name: bucket.name }), (d) => moveTask(d, task.id, bucket.id));
  if (answer.ok) askExternal(task.id);
}

export function deleteTaskWithUndo(task: Task): void {
  const store = kitStore();
  store.mutate(t('common.taskDeleted'), (d) => deleteTask(d, task.id));
  selectItem(null);
  toast(t('common.deleted2', { title: task.title }), {
    label: t('common.undo'),
    run: () => store.mutate(t('tasks.taskRestored'), (d) => restoreTask(d, task.id)),
  });
}

/** Duplicates the tasks; answers the ids of the copies, which exist in the state. */
export function duplicateTasks(ids: readonly string[], select: boolean): string[] {
  const label = ids.length === 1 ? t('tasks.taskDuplicated') : t('tasks.tasksDuplicated', { count: ids.length });
  const copies = tryMutate(label, (d) => ids.map((id) => duplicateTask(d, id)).filter((x): x is string => !!x));
  if (!copies.length) return copies;
  const undo = kitStore().undoThis();
  if (select) selectItem(copies[0]);
  else
    requestAnimationFrame(() =>
      document.querySelector<HTMLElement>(`[data-clip-kind="task"][data-clip-id="${CSS.escape(copies[0])}"]`)?.focus(),
    );
  toast(label, { label: t('common.undo'), run: undo });
  return copies;
}

// ---------------------------------------------------------------- menu

function doneEntry(state: AppState, task: Task): MenuEntry {
  if (isTaskDone(state, task)) return { label: t('tasks.reopen'), icon: <CircleCheck size={16} />, onSelect: () => toggleDone(kitStore().getState(), task) };
  const action = doneAction(state, task);
  if (action === 'review') return { label: t('approval.submit'), icon: <Send size={16} />, onSelect: () => toggleDone(kitStore().getState(), task) };
  return {
    label: t('common.markAsDone'),
    icon: <CircleCheck size={16} />,
    disabled: action === 'waiting',
    disabledReason: action === 'waiting' ? approversMessage(state, task.projectId) : undefined,
    onSelect: () => toggleDone(kitStore().getState(), task),
  };
}

const PRIORITY_ICONS: Record<string, LucideIcon | null> = { urgent: CircleAlert, important: TriangleAlert, medium: null, low: ArrowDown };

export function PriorityIcon({ priority, size = 14 }: { priority?: string | null; size?: number }) {
  if (!priority || priority === 'medium') return null;
  const Icon = PRIORITY_ICONS[priority];
  if (!Icon) return null;
  return (
    <span className={`tk-prio is-${priority}`} role="img" aria-label={priorityLabel(priority as Task['priority'])}>
      <Icon size={size} aria-hidden="true" />
    </span>
  );
}

export function taskMenuEntries(state: AppState, task: Task, options: { onOpen?: () => void } = {}): MenuEntries {
  const running = isRunning(state, task.id);
  const done = isTaskDone(state, task);
  const today = isoDay(new Date());
  const change = (label: string, fn: (d: AppState) => void) => () => kitStore().mutate(label, fn);
  const dueChoice = (labelKey: string, day: string): MenuEntry => ({
    label: t(labelKey),
    checked: task.due === day,
    onSelect: change(t('tasks.dueDateChanged'), (d) => setTaskDue(d, task.id, day)),
  });
  return [
    options.onOpen && { label: t('common.open2'), onSelect: options.onOpen },
    {
      label: running ? t('common.pauseActivity') : t('common.startActivity'),
      icon: running ? <Pause size={16} /> : <Play size={16} />,
      disabled: done && !running,
      disabledReason: done && !running ? t('tasks.taskIsCompleted') : undefined,
      onSelect: () => toggleActivity(kitStore().getState(), task),
    },
    doneEntry(state, task),
    'divider',
    {
      label: t('tasks.moveTo'),
      items: bucketsOf(state, task.projectId).map((b) => ({ label: b.name, icon: <StatusIcon status={b} size={16} />, checked: b.id === task.bucketId, onSelect: () => moveTaskToBucket(task, b) })),
    },
    {
      label: t('common.assign2'),
      items: state.people.map((p) => ({
        label: p.id === state.me ? t('common.me', { name: p.name }) : p.name,
        checked: task.assigneeIds.includes(p.id),
        keepOpen: true,
        onSelect: change(t('tasks.assignmentChanged'), (d) => toggleAssignee(d, task.id, p.id)),
      })),
    },
    { label: t('tasks.assignExternally'), items: externalEntries(state, task) },
    {
      label: t('common.dueDate'),
      items: [
        dueChoice('common.today', today),
        dueChoice('common.tomorrow', addDaysToDay(today, 1)),
        dueChoice('tasks.inAWeek', addDaysToDay(today, 7)),
        task.due ? 'divider' : null,
        task.due ? { label: t('common.remove'), onSelect: change(t('tasks.dueDateChanged'), (d) => setTaskDue(d, task.id, null)) } : null,
      ],
    },
    {
      label: t('common.priority'),
      items: PRIORITIES.map((p) => ({
        label: t(p.labelKey),
        icon: <PriorityIcon priority={p.value} size={16} />,
        checked: (task.priority ?? 'medium') === p.value,
        onSelect: change(t('tasks.priorityChanged'), (d) => setPriority(d, task.id, p.value)),
      })),
    },
    {
      label: t('common.color'),
      items: TAG_COLORS.map(({ color, label }) => ({
        label,
        icon: <ColorDot color={color} size={12} />,
        checked: (task.color || 'default') === color,
        onSelect: change(t('common.colorChanged'), (d) => setTaskColor(d, task.id, color as Task['color'])),
      })),
    },
    'divider',
    { label: t('common.copy'), icon: <Copy size={16} />, shortcut: shortcutLabel('Mod C'), onSelect: () => clipboardItems('copy', 'task', [task.id]) },
    { label: t('common.cut'), icon: <Scissors size={16} />, shortcut: shortcutLabel('Mod X'), onSelect: () => clipboardItems('cut', 'task', [task.id]) },
    { label: t('common.duplicate'), shortcut: shortcutLabel('Mod D'), onSelect: () => duplicateTasks([task.id], true) },
    { label: t('common.copyLink'), onSelect: () => void copyText(taskAddress(task), t('common.linkCopied')) },
    m365MenuItem('planner', taskLink(state, task)),
    sendToEntry({ kind: 'task', items: [task] }, { exclude: ['tasks'] }),
    'divider',
    { label: t('common.delete'), icon: <Trash2 size={16} />, danger: true, shortcut: shortcutLabel('Del'), onSelect: () => deleteTaskWithUndo(task) },
  ];
}

/** Entries evaluated on the current state each time the menu draws; none once the task is gone. */
export function taskMenu(taskId: string, options: { onOpen?: () => void } = {}): () => MenuEntries {
  return () => {
    const state = kitStore().getState();
    const task = taskOf(state, taskId);
    return task ? taskMenuEntries(state, task, options) : [];
  };
}

function taskAddress(task: Task): string {
  const base = typeof location !== 'undefined' ? `${location.origin}${location.pathname}` : '';
  return `${base}#/project/${task.projectId}/tasks?item=${task.id}`;
}

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** What copying tasks puts on the system clipboard. */
export function taskClipboard(state: AppState, ids: readonly string[]): { label: string; text: string; html: string } | null {
  const tasks = ids.map((id) => taskOf(state, id)).filter((x): x is Task => !!x);
  if (!tasks.length) return null;
  const parts = tasks.map((task) => {
    let text = task.title;
    if (task.due) {
      const [y, m, d] = task.due.split('-');
      text += ` · ${t('tasks.due3', { join: `${d}.${m}.${y}` })}`;
    }
    return { text, link: taskAddress(task) };
  });
  return {
    label: tasks.length === 1 ? t('common.task') : t('tasks.tasks', { count: tasks.length }),
    text: parts.map((p) => `${p.text}\n${p.link}`).join('\n\n'),
    html: parts.map((p) => `<a href="${escapeHtml(p.link)}">${escapeHtml(p.text)}</a>`).join('<br>'),
  };
}

// ---------------------------------------------------------------- external assignees

export function externalEntries(state: AppState, task: Task): MenuEntries {
  const { project, others } = externalChoices(state, task.projectId, task.externalIds ?? []);
  const entry = (c: Contact): MenuEntry => ({
    label: c.name,
    hint: isPrivateOrganization(c.organization) ? undefined : c.organization,
    checked: (task.externalIds ?? []).includes(c.id),
    keepOpen: true,
    onSelect: () => kitStore().mutate(t('tasks.assignmentChanged'), (d) => toggleExternal(d, task.id, c.id)),
  });
  if (!project.length && !others.length) return [{ label: t('common.noContacts'), disabled: true }];
  return [...project.map(entry), project.length && others.length ? 'divider' : null, ...others.map(entry)];
}

export function assigneesOf(state: AppState, task: Task): { people: Person[]; externals: Contact[] } {
  const people = task.assigneeIds.map((id) => state.people.find((p) => p.id === id)).filter((p): p is Person => !!p);
  const externals = (task.externalIds ?? []).map((id) => state.contacts.find((c) => c.id === id)).filter((c): c is Contact => !!c);
  return { people, externals };
}

export function assigneeSummary(people: readonly Person[], externals: readonly Contact[]): string {
  return [...people.map((p) => p.name), ...externals.map((c) => t('tasks.external', { contactLabel: externalLabel(c) }))].join(', ');
}

export function ExternalAvatar({ contact, size = 22, title = false }: { contact: Contact; size?: number; title?: boolean }) {
  return (
    <span className="tk-ext-av" data-tip={title ? t('tasks.external', { contactLabel: externalLabel(contact) }) : undefined}>
      <Avatar person={{ name: contact.name, initials: avatarInitials({ name: contact.name }) }} size={size} title={false} />
    </span>
  );
}

export function AssigneeStack({ people, externals, size = 22, max = 3 }: { people: readonly Person[]; externals: readonly Contact[]; size?: number; max?: number }) {
  const all: ReactNode[] = [
    ...people.map((p) => <Avatar key={p.id} person={p} size={size} title={false} />),
    ...externals.map((c) => <ExternalAvatar key={c.id} contact={c} size={size} />),
  ];
  const rest = all.length - Math.min(all.length, max);
  return (
    <span className="app-avatar-stack" data-tip={assigneeSummary(people, externals)}>
      {all.slice(0, max)}
      {rest > 0 && (
        <span className="app-avatar is-more" style={{ width: size, height: size, fontSize: Math.round(size * 0.42) }}>
          +{rest}
        </span>
      )}
    </span>
  );
}

let pendingAsk: string | null = null;
const askListeners = new Set<() => void>();

/** Raises "Who has it?" when the task now waits without an external assignee. */
export function askExternal(taskId: string): void {
  if (!waitingWithoutExternal(kitStore().getState(), taskId)) return;
  pendingAsk = taskId;
  for (const l of [...askListeners]) l();
}

/** The task "Who has it?" is pending for, taken once. */
export function takePendingAsk(): string | null {
  const id = pendingAsk;
  pendingAsk = null;
  return id;
}

export function onAskExternal(listener: () => void): () => void {
  askListeners.add(listener);
  return () => askListeners.delete(listener);
}

// ---------------------------------------------------------------- card pieces

export function DoneCheck({ s, task }: { s: AppState; task: Task }) {
  const done = isTaskDone(s, task);
  const action = doneAction(s, task);
  if (done || action === 'done') {
    const label = done ? t('tasks.reopen') : t('common.markAsDone');
    return (
      <button
        type="button"
        role="checkbox"
        aria-checked={done}
        aria-label={label}
        data-tip={label}
        className={`app-check is-round${done ? ' is-on' : ''}`}
        onClick={(e) => {
          e.stopPropagation();
          toggleDone(kitStore().getState(), task);
        }}
      >
        {done && <CircleCheck size={12} aria-hidden="true" />}
      </button>
    );
  }
  if (action === 'waiting') {
    const label = `${t('approval.waiting')} · ${approversMessage(s, task.projectId)}`;
    return (
      <button type="button" className="app-check is-round ap-check is-waiting" aria-label={label} data-tip={label} aria-disabled="true" onClick={(e) => e.stopPropagation()}>
        <Eye size={11} aria-hidden="true" />
      </button>
    );
  }
  return (
    <button
      type="button"
      className="app-check is-round ap-check"
      aria-label={t('approval.submit')}
      data-tip={t('approval.submit')}
      onClick={(e) => {
        e.stopPropagation();
        toggleDone(kitStore().getState(), task);
      }}
    >
      <Send size={10} aria-hidden="true" />
    </button>
  );
}

export function TaskTime({ s, task, compact }: { s: AppState; task: Task; compact?: boolean }) {
  const running = isRunning(s, task.id);
  const done = isTaskDone(s, task);
  const [, tick] = useState(0);
  useEffect(() => {
    if (!running) return;
    const id = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(id);
  }, [running]);
  const ms = trackedTime(s, { taskId: task.id });
  const label = running ? t('common.pauseActivity') : done ? t('common.completed') : t('common.startActivity');
  return (
    <span className={`tk-time${running ? ' is-running' : ''}`}>
      <button
        type="button"
        className="app-icon-btn is-small"
        aria-label={label}
        data-tip={label}
        disabled={done && !running}
        onClick={(e) => {
          e.stopPropagation();
          toggleActivity(kitStore().getState(), task);
        }}
      >
        {running ? <Pause size={12} aria-hidden="true" /> : <Play size={12} aria-hidden="true" />}
      </button>
      {ms > 0 ? formatDuration(ms) : compact ? null : '–'}
    </span>
  );
}

export function RepeatIcon({ size = 13 }: { size?: number }) {
  return <Repeat size={size} aria-hidden="true" />;
}

export function TaskBadges({ task }: { task: Task }) {
  const badges: ReactNode[] = [];
  if (task.priority) badges.push(<span key="p" className="tk-badge" data-tip={priorityLabel(task.priority)}><PriorityIcon priority={task.priority} /></span>);
  if (task.repeat) {
    const rule = REPEAT_OPTIONS.find((r) => r.value === task.repeat);
    badges.push(<span key="r" className="tk-badge" data-tip={rule ? t(rule.labelKey) : undefined}><RepeatIcon /></span>);
  }
  if (task.reminder && new Date(task.reminder).getTime() > Date.now()) {
    const d = new Date(task.reminder);
    const time = `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
    badges.push(<span key="b" className="tk-badge" data-tip={t('tasks.reminder', { date: shortDateWithWeekday(isoDay(d)), time })}><Bell size={13} aria-hidden="true" /></span>);
  }
  const attachments = task.attachments?.length ?? 0;
  if (attachments) badges.push(<span key="a" className="tk-badge" data-tip={t('badge.attachments', { count: attachments })}><Paperclip size={13} aria-hidden="true" />{attachments}</span>);
  const comments = task.comments?.length ?? 0;
  if (comments) badges.push(<span key="c" className="tk-badge" data-tip={t('badge.comments', { count: comments })}><MessageSquare size={13} aria-hidden="true" />{comments}</span>);
  if (!badges.length) return null;
  return <span className="tk-badges">{badges}</span>;
}


// ---------------------------------------------------------------- detail pane

export function TaskProps({ task, icons }: { task: Task; icons: { priority?: ReactNode; reminder?: ReactNode; repeat?: ReactNode } }) {
  const menu = useMenu();
  const mirrored = !!task.graph && !task.graph.extra?.todoListId;
  const change = (label: string, fn: (d: AppState) => void) => kitStore().mutate(label, fn);
  return (
    <div className="tk-props">
      <span className="tk-prop-label">
        {icons.priority}
        {t('common.priority')}
      </span>
      <span>
        <button
          type="button"
          className="app-select is-bare"
          aria-haspopup="menu"
          aria-expanded={menu.isOpen}
          onClick={(e) => {
            const entries = () => (taskMenuEntries(kitStore().getState(), task).find((x) => x && x !== 'divider' && x.label === t('common.priority')) as MenuEntry | undefined)?.items ?? [];
            menu.openBelow(e.currentTarget, entries, t('common.priority'));
          }}
        >
          <PriorityIcon priority={task.priority} />
          <span className={task.priority ? undefined : 'app-muted'}>{priorityLabel(task.priority)}</span>
        </button>
        {menu.element}
      </span>
      <span className="tk-prop-label" data-tip={mirrored ? t('tasks.selfReminder.hint') : undefined}>
        {icons.reminder}
        {t('common.reminder')}
      </span>
      <DateTimeField
        bare
        value={task.reminder ?? null}
        label={t('common.reminder')}
        onChange={(moment) => change(moment ? t('tasks.reminderSet') : t('tasks.reminderRemoved'), (d) => setTaskReminder(d, task.id, moment))}
      />
      <span className="tk-prop-label">
        {icons.repeat}
        {t('common.repeat')}
      </span>
      <SelectMenu
        bare
        label={t('common.recurrence')}
        value={task.repeat ?? ''}
        options={[{ value: '', label: t('common.never') }, ...REPEAT_OPTIONS.map((r) => ({ value: r.value, label: t(r.labelKey) }))]}
        onChange={(v) => change(t('tasks.recurrenceChanged'), (d) => setTaskRepeat(d, task.id, ((v || null) as NonNullable<Task["repeat"]> | null)))}
      />
    </div>
  );
}

export function AssigneePicker({ taskId, externalOnly }: { taskId: string; externalOnly?: boolean }) {
  const s = useKitState();
  const [q, setQ] = useState('');
  const task = taskOf(s, taskId);
  if (!task) return null;
  const search = q.trim().toLowerCase();
  const people = externalOnly
    ? []
    : s.people
        .filter((p) => `${p.name} ${p.title} ${p.email}`.toLowerCase().includes(search))
        .sort((a, b) => (a.id === s.me ? -1 : b.id === s.me ? 1 : 0));
  const assigned = new Set(task.externalIds ?? []);
  const { project, others } = externalChoices(s, task.projectId, task.externalIds ?? []);
  const matches = (c: Contact) => `${c.name} ${c.organization ?? ''} ${c.jobTitle ?? ''} ${c.emails.join(' ')}`.toLowerCase().includes(search);
  const projectContacts = project.filter(matches);
  const otherContacts = others.filter((c) => (search ? matches(c) : !project.length || assigned.has(c.id)));
  const togglePerson = (p: Person) => kitStore().mutate(t('tasks.assignmentChanged'), (d) => toggleAssignee(d, task.id, p.id));
  const toggleContact = (c: Contact) =>
    kitStore().mutate(assigned.has(c.id) ? t('tasks.externalRemoved') : t('common.assignedExternally'), (d) => toggleExternal(d, task.id, c.id));
  const first = () => {
    if (people[0]) togglePerson(people[0]);
    else if (projectContacts[0]) toggleContact(projectContacts[0]);
    else if (otherContacts[0]) toggleContact(otherContacts[0]);
  };
  const contactRow = (c: Contact) => {
    const on = assigned.has(c.id);
    const sub = [isPrivateOrganization(c.organization) ? '' : c.organization, c.jobTitle].filter(Boolean).join(' · ') || t('common.contact');
    return (
      <button key={c.id} type="button" className={`tk-row tk-person${on ? ' is-on' : ''}`} aria-pressed={on} onClick={() => toggleContact(c)}>
        <ExternalAvatar contact={c} size={24} />
        <span className="tk-person-text">
          <span className="app-ellipsis">{c.name}</span>
          <span className="tk-person-sub app-ellipsis">{sub}</span>
        </span>
        {on && <CircleCheck size={14} aria-hidden="true" />}
      </button>
    );
  };
  const none = !people.length && !projectContacts.length && !otherContacts.length;
  return (
    <div className="tk-picker-list">
      <input
        className="app-input tk-search"
        type="search"
        value={q}
        data-autofocus=""
        aria-label={externalOnly ? t('common.searchContacts') : t('tasks.searchPeopleOrContacts')}
        placeholder={externalOnly ? t('common.searchContacts') : t('tasks.searchPeopleOrContacts')}
        onChange={(e) => setQ(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            first();
          }
        }}
      />
      {people.length > 0 && <div className="tk-picker-group">{t('common.team')}</div>}
      {people.map((p) => {
        const on = task.assigneeIds.includes(p.id);
        return (
          <button key={p.id} type="button" className={`tk-row tk-person${on ? ' is-on' : ''}`} aria-pressed={on} onClick={() => togglePerson(p)}>
            <Avatar person={p} size={24} title={false} />
            <span className="tk-person-text">
              <span className="app-ellipsis">{p.id === s.me ? t('common.me', { name: p.name }) : p.name}</span>
              {p.title && <span className="tk-person-sub app-ellipsis">{p.title}</span>}
            </span>
            {on && <CircleCheck size={14} aria-hidden="true" />}
          </button>
        );
      })}
      {(projectContacts.length > 0 || otherContacts.length > 0) && <div className="tk-picker-group">{t('common.external')}</div>}
      {projectContacts.map(contactRow)}
      {projectContacts.length > 0 && otherContacts.length > 0 && <div className="tk-sep" role="separator" />}
      {otherContacts.map(contactRow)}
      {none && <div className="app-empty-text app-muted">{t('tasks.nobodyFound')}</div>}
    </div>
  );
}

