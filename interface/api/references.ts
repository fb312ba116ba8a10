// How callers name things: a project by id, number or name, a person by e-mail
// or "me", a task or mail by id, a time range by days or points in time. Every
// failed lookup is a 404 (or 400) with the text the caller sees.
import type { AppState, Mail, MailFolder, Person, Project, Task } from '../state/core/records';
import { projectTitle } from '../state/domain/naming/naming';
import { myMailboxIds } from '../state/domain/mail/sharedMail';
import { COMPANY_ROOT, personalRootId, projectRootId } from '../state/domain/files/fileTree';
import { t } from '../shell/lang';
import { OperationError } from './catalog';

const fold = (s: string) => s.trim().toLowerCase();

/** The project a reference names: id unchanged, then number, name, title, and "number name". */
export function findProject(state: AppState, ref: string): Project {
  const byId = state.projects.find((p) => p.id === ref);
  if (byId) return byId;
  const want = fold(ref);
  const tests: ((p: Project) => boolean)[] = [
    (p) => fold(p.number ?? '') === want && !!p.number,
    (p) => fold(p.name ?? '') === want,
    (p) => fold(projectTitle(p)) === want,
    (p) => !!p.number && fold(`${p.number} ${p.name}`) === want,
  ];
  for (const test of tests) {
    const hit = state.projects.find(test);
    if (hit) return hit;
  }
  throw new OperationError(404, t('api.projectNotFound2', { ref }));
}

/** The person a reference names: "me", the id unchanged, then the e-mail address, then the name. */
export function findPerson(state: AppState, ref: string): Person {
  const hit =
    ref === 'me'
      ? state.people.find((p) => p.id === state.me)
      : (state.people.find((p) => p.id === ref) ??
        state.people.find((p) => !!p.email && p.email.toLowerCase() === ref.toLowerCase()) ??
        state.people.find((p) => p.name.toLowerCase() === ref.toLowerCase()));
  if (!hit) throw new OperationError(404, t('api.personNotFound', { r: ref }));
  return hit;
}

export function findPeople(state: AppState, refs: readonly string[]): Person[] {
  return refs.map((r) => findPerson(state, r));
}

export function findTask(state: AppState, id: string): Task {
  const hit = state.tasks.find((x) => x.id === id && !x.deleted);
  if (!hit) throw new OperationError(404, t('api.taskNotFound', { id }));
  return hit;
}

/** A mail in one of my mailboxes; a mail of a mailbox I may not use is not found. */
export function findMail(state: AppState, id: string): Mail {
  const boxes = new Set(myMailboxIds(state));
  const hit = state.mails.find((m) => m.id === id && boxes.has(m.mailboxId));
  if (!hit) throw new OperationError(404, t('api.emailNotFound', { id }));
  return hit;
}

/**
 * A mail folder of my mailboxes by id, by its Microsoft 365 id, else by name
 * ignoring case. Names repeat across mailboxes ("Inbox"), so a name is looked
 * up in the preferred mailbox first.
 */
export function findMailFolder(state: AppState, ref: string, preferMailboxId?: string): MailFolder {
  const boxes = new Set(myMailboxIds(state));
  const folders = state.mailFolders.filter((f) => boxes.has(f.mailboxId));
  const name = ref.toLowerCase();
  const byName = folders.filter((f) => f.name.toLowerCase() === name);
  const hit =
    folders.find((f) => f.id === ref) ??
    folders.find((f) => f.graph?.id === ref) ??
    byName.find((f) => f.mailboxId === preferMailboxId) ??
    byName[0];
  if (!hit) throw new OperationError(404, `${t('ops.p.folderId')}: ${ref}`);
  return hit;
}

/** The file root an input's storage names: a project's, the company's, else my own. */
export function storageRoot(state: AppState, input: { projectId?: unknown; area?: unknown }): string {
  if (typeof input.projectId === 'string' && input.projectId) return projectRootId(findProject(state, input.projectId).id);
  if (input.area === 'company') return COMPANY_ROOT;
  return personalRootId(state.me);
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

function localMidnight(day: string, plusDays = 0): Date | null {
  const m = DAY.exec(day);
  if (!m) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + plusDays);
}

/** A range from–to; a day is local midnight, and as "to" the midnight after it (the day is included). */
export function timeRange(from: string | undefined, to: string | undefined, now: Date, defaultDays = 7): { from: Date; to: Date } {
  const start = from ? (localMidnight(from) ?? new Date(from)) : new Date(now.getFullYear(), now.getMonth(), now.getDate());
  let end: Date;
  if (to) end = localMidnight(to, 1) ?? new Date(to);
  else {
    end = new Date(start);
    end.setDate(end.getDate() + defaultDays);
  }
  if (!(end.getTime() > start.getTime())) throw new OperationError(400, t('api.toIsBeforeFrom'));
  return { from: start, to: end };
}
