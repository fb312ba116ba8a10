// What news from Microsoft 365 becomes a desktop notification: new unread
// mail in the person's own inbox, tasks newly assigned to the person, and
// project mail a colleague shared. At most three notifications per change;
// beyond that two and a summary. The first sync after signing in gives none.
import type { AppState, Mail, Task } from '../state/core/records';
import { personalSetupOf } from '../state/domain/setup/setup';
import { msg } from '../state/domain/shared/domainMessages';
import { t } from '../shell/lang';

export interface NewsNotice {
  kind: 'mail' | 'shared' | 'tasks';
  id: string;
  title: string;
  body: string;
  href: string;
}

const MAX = 3;

/** The person's notification choices; a choice not made yet counts as on. */
function choices(state: AppState): { mail: boolean; tasks: boolean; shared: boolean } {
  const n = (personalSetupOf(state) as { notifications?: Record<string, unknown> }).notifications ?? {};
  return { mail: n.mail !== false, tasks: n.tasks !== false, shared: n.shared !== false };
}

function syncedBefore(state: AppState): boolean {
  return !!state.graph?.lastSync;
}

function mailNews(prev: AppState, next: AppState, on: ReturnType<typeof choices>): NewsNotice[] {
  const known = new Set(prev.mails.map((m) => m.id));
  const me = next.people.find((p) => p.id === next.me);
  const myAddress = (me?.email ?? '').toLowerCase();
  const own = next.mailboxes.find((m) => m.kind === 'personal' && m.ownerId === next.me);
  const inbox = own ? next.mailFolders.find((f) => f.mailboxId === own.id && f.kind === 'inbox')?.id : undefined;
  const out: NewsNotice[] = [];
  for (const m of next.mails as readonly Mail[]) {
    if (known.has(m.id) || m.isDraft || m.read) continue;
    const fromMe = !!myAddress && (m.from?.email ?? '').toLowerCase() === myAddress;
    if (on.mail && inbox && m.folderId === inbox && !fromMe) {
      out.push({ kind: 'mail', id: m.id, title: m.from?.name || m.from?.email || '', body: m.subject || msg('common.noSubject'), href: `#/personal/mail/${m.id}` });
      continue;
    }
    if (on.shared && m.shared && m.shared.by !== next.me) {
      const project = next.projects.find((p) => p.id === m.shared!.projectId);
      if (!project || (project.ownerId !== next.me && !project.memberIds.includes(next.me))) continue;
      out.push({ kind: 'shared', id: m.id, title: t('notify.sharedTitle', { project: project.name }), body: m.subject || msg('common.noSubject'), href: `#/project/${project.id}/mail/${m.id}` });
    }
  }
  return out;
}

function taskNews(prev: AppState, next: AppState): NewsNotice[] {
  const before = new Map(prev.tasks.map((x) => [x.id, x] as [string, Task]));
  const out: NewsNotice[] = [];
  for (const task of next.tasks) {
    if (task.deleted || !task.assigneeIds.includes(next.me)) continue;
    if (before.get(task.id)?.assigneeIds.includes(next.me)) continue;
    out.push({ kind: 'tasks', id: task.id, title: t('notify.taskTitle'), body: task.title, href: `#/project/${task.projectId}/tasks/${task.id}` });
  }
  return out;
}

export function newsNotices(prev: AppState, next: AppState): NewsNotice[] {
  const on = choices(next);
  if (!on.mail && !on.tasks && !on.shared) return [];
  if (next.graph?.account && !syncedBefore(prev)) return [];
  const items = [...(prev.mails !== next.mails ? mailNews(prev, next, on) : []), ...(on.tasks && prev.tasks !== next.tasks ? taskNews(prev, next) : [])];
  if (items.length <= MAX) return items;
  const rest = items.slice(2);
  return [
    ...items.slice(0, 2),
    {
      kind: items[2]!.kind,
      id: 'more',
      title: t('notify.moreTitle'),
      body: t('notify.more', { count: rest.length }),
      href: rest.every((x) => x.kind === 'tasks') ? '#/personal/tasks' : '#/personal/mail',
    },
  ];
}
