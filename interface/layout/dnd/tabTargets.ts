// Tabs as drop targets: items dropped on a tab are sent there (a task from
// a mail, a note or files, an event from a task, a notes page from a mail or
// task, a reference for the chat; files from the desktop go where the files
// area's registered targets put them), and a drag resting on a tab switches
// to it. Tabs whose receiving view is not on the page yet only switch.
import { createElement } from 'react';
import { Send } from 'lucide-react';
import type { AppState } from '../../state/core/records';
import type { MenuEntry } from '../../kit/menuEntry';
import { kitStore } from '../../kit/storeLink';
import { shortcutLabel } from '../../kit/shortcut';
import { createTask } from '../../state/domain/tasks/tasks';
import { taskFromConversation, taskFromFiles } from '../../state/domain/tasks/taskItems';
import { eventFromMail, eventFromTask, meetingWithContact } from '../../state/domain/calendar/calendar';
import { t } from '../../shell/lang';
import { currentRoute, navigate, selectItem } from '../../shell/navigation';
import { askProject } from '../PaletteHost';
import { showToast } from '../toasts';
import { setClip } from './clipboard';
import type { DragPayload, DropTarget } from './engine';
import { appLink, chatQuote, itemRefOf, itemRoute, itemsText } from './links';
import { moveToProject, moveToProjectLabel } from './rules';
import { tabTargetOffer } from '../registry';
import { createPage, notebooksFor, sectionsOf } from '../../state/domain/contacts/notes';
import { baseSubject, lastIncomingMail } from '../../state/domain/mail/mailBasics';
import { uid } from '../../state/core/ids';

type Store = Pick<ReturnType<typeof kitStore>, 'getState' | 'mutate' | 'undoThis'>;

/** The next full hour; from 18:00 the next day at 09:00, before 07:00 the same day at 09:00. */
export function defaultEventStart(now: Date): Date {
  const day = (offset: number) => {
    const d = new Date(now);
    d.setDate(d.getDate() + offset);
    d.setHours(9, 0, 0, 0);
    return d;
  };
  if (now.getHours() < 7) return day(0);
  const at = new Date(now);
  at.setMinutes(0, 0, 0);
  at.setHours(at.getHours() + 1);
  if (at.getHours() >= 18 || at.getDate() !== now.getDate()) return day(1);
  return at;
}

export function eventLabel(payload: DragPayload): string | null {
  if (payload.kind === 'task' || payload.kind === 'mail') return t('dnd.addAsEvent');
  if (payload.kind === 'contact') return t('dnd.meetingWithContact');
  return null;
}

const undoAction = (store: Store) => ({ label: t('common.undo'), run: store.undoThis() });

/** Events from the dragged tasks, mails or contacts, 60 minutes from `start`; answers how many. */
export function createEventsFrom(payload: DragPayload, start: Date, options: { allDay?: boolean; select?: boolean } = {}, store: Store = kitStore()): number {
  const made: string[] = [];
  const projectId = currentRoute().projectId ?? undefined;
  store.mutate(t('common.eventCreated'), (d) => {
    for (const i of payload.items) {
      const id =
        payload.kind === 'task'
          ? eventFromTask(d, i.id, start, 60, !!options.allDay)
          : payload.kind === 'mail'
            ? eventFromMail(d, i.id, start, 60, !!options.allDay)
            : payload.kind === 'contact'
              ? meetingWithContact(d, i.id, start, 60, projectId)
              : null;
      if (id) made.push(id);
    }
  });
  if (!made.length) return 0;
  const first = store.getState().events.find((e) => e.id === made[0]);
  const text = made.length > 1 ? t('dnd.eventsCreated', { count: made.length }) : t('dnd.eventCreated', { title: first?.title ?? payload.items[0].title });
  showToast(text, undoAction(store));
  if (options.select !== false) selectItem(made[0]);
  return made.length;
}

function projectOfItems(state: AppState, payload: DragPayload): string | null {
  const current = currentRoute().projectId;
  if (current) return current;
  for (const i of payload.items) {
    const ref = itemRefOf(state, i.kind, i.id);
    if (ref?.projectId) return ref.projectId;
  }
  return null;
}

const NOTE_LABEL: Record<string, string> = { note: 'common.note', event: 'common.event' };

function createTasksIn(payload: DragPayload, projectId: string, store: Store): number {
  const made: string[] = [];
  const mail = payload.kind === 'mail';
  store.mutate(mail ? t('common.taskFromEmail') : t('common.taskCreated'), (d) => {
    if (payload.kind === 'file') {
      // One task with all the files attached.
      const id = taskFromFiles(d, payload.items.map((i) => i.id), { projectId });
      if (id) made.push(id);
      return;
    }
    for (const i of payload.items) {
      if (mail) {
        const id = taskFromConversation(d, i.id, { projectId });
        if (id) made.push(id);
        continue;
      }
      const ref = itemRefOf(d, i.kind, i.id);
      const notes = i.kind === 'chat' ? (chatQuote(d, i.id) ?? '') : ref ? `${t(NOTE_LABEL[i.kind] ?? 'common.reference')}: ${appLink(itemRoute(ref))}` : '';
      made.push(createTask(d, { projectId, title: i.title || t('common.untitled'), notes, assigneeIds: [d.me] }));
    }
  });
  if (!made.length) {
    showToast(t('dnd.noTaskCreated'));
    return 0;
  }
  const text = mail
    ? made.length > 1
      ? t('dnd.tasksCreatedEmailsDone', { count: made.length })
      : t('dnd.taskCreatedEmailDone')
    : made.length > 1
      ? t('dnd.tasksCreated', { count: made.length })
      : t('common.taskCreated');
  showToast(text, undoAction(store));
  return made.length;
}

/** Tasks from the dragged items in the place's project (else the items' project, else one the user picks). */
export function taskFrom(payload: DragPayload, projectId: string | null = null, store: Store = kitStore()): void {
  const target = projectId ?? projectOfItems(store.getState(), payload);
  if (target) {
    createTasksIn(payload, target, store);
    return;
  }
  askProject({
    title: t('dnd.whichProject'),
    ...(payload.items.length === 1 ? { subtitle: payload.items[0].title } : {}),
    onPick: (id) => void createTasksIn(payload, id, store),
  });
}

/** The section new pages go to: the given one, the open project's first, else the first of my own notebooks. */
function noteSection(state: AppState, sectionId: string | undefined): string | null {
  if (sectionId && state.sections.some((x) => x.id === sectionId)) return sectionId;
  const projectId = currentRoute().projectId;
  const books = projectId ? notebooksFor(state, 'project', projectId) : state.notebooks.filter((n) => n.scope === 'personal' && n.ownerId === state.me);
  for (const book of books) {
    const first = sectionsOf(state, book.id)[0];
    if (first) return first.id;
  }
  return null;
}

const MAIL_EXCERPT_CHARS = 2000;

/** A page's paragraphs for one item: its app link, and for a mail who wrote when and what. */
function pageParagraphs(state: AppState, kind: string, id: string): string[] {
  const out: string[] = [];
  const ref = itemRefOf(state, kind, id);
  if (ref) out.push(appLink(itemRoute(ref)));
  const mail = kind === 'mail' ? lastIncomingMail(state, id) : undefined;
  if (mail) {
    const d = new Date(mail.date);
    const day = `${String(d.getDate()).padStart(2, '0')}.${String(d.getMonth() + 1).padStart(2, '0')}.${d.getFullYear()}`;
    const body = (mail.body ?? '').trim().slice(0, MAIL_EXCERPT_CHARS).split(/\n\s*\n/).map((x) => x.trim()).filter(Boolean);
    out.push(`${mail.from.name || mail.from.email}, ${day}:\n${body[0] ?? ''}`, ...body.slice(1));
  }
  return out.length ? out : [''];
}

/** Note pages from the dragged mails or tasks; answers how many were made. */
export function notePagesFrom(payload: DragPayload, sectionId?: string, store: Store = kitStore()): number {
  const section = noteSection(store.getState(), sectionId);
  if (!section) {
    showToast(t('dnd.noNotesSection'));
    return 0;
  }
  const made: string[] = [];
  store.mutate(t('dnd.notesPageCreated'), (d) => {
    for (const i of payload.items) {
      const mail = payload.kind === 'mail' ? lastIncomingMail(d, i.id) : undefined;
      const page = createPage(d, section, mail ? baseSubject(mail.subject) || i.title : i.title);
      page.blocks = pageParagraphs(d, payload.kind, i.id).map((text) => ({ id: uid('blk'), type: 'p', text }));
      made.push(page.id);
    }
  });
  if (!made.length) return 0;
  showToast(made.length > 1 ? t('dnd.notesPagesCreated', { count: made.length }) : t('dnd.notesPageCreated'), undoAction(store));
  if (currentRoute().tab === 'notes') selectItem(made[0]);
  return made.length;
}

const NEW_TASK_KINDS = new Set(['note', 'event', 'chat']);
const REFERENCE_KINDS = new Set(['task', 'file', 'mail', 'event', 'contact', 'note']);

function chatReference(payload: DragPayload, store: Store): void {
  const one = payload.items.length === 1;
  setClip(payload.kind, 'copy', payload.items.map((i) => i.id), {
    label: one ? t('common.reference') : `${payload.items.length} ${t('dnd.references')}`,
    text: itemsText(store.getState(), payload),
  });
  navigate({ tab: 'chat' });
  showToast(t('dnd.referenceReadyPasteItIn', { keys: shortcutLabel('Mod V') }));
}

/** The target of a tab for the payload: its label and action where the frame can act, and the spring. */
export function tabTarget(tab: string, payload: DragPayload, spring?: () => void, options: { menu: boolean } = { menu: false }): DropTarget | null {
  let label = '';
  let run: ((p: DragPayload) => void) | undefined;
  let effect: DropTarget['effect'] = 'copy';
  const offer = tabTargetOffer(tab, payload, options);
  if (offer) {
    label = offer.label;
    run = offer.run;
    effect = offer.effect ?? effect;
  } else if (tab === 'tasks') {
    if (payload.kind === 'mail') label = t('dnd.newTaskFromEmail');
    else if (NEW_TASK_KINDS.has(payload.kind)) label = t('common.newTask');
    else if (payload.kind === 'file' && payload.items.length && payload.items.every((i) => !i.folder)) label = t('dnd.newTaskWithAttachment');
    if (label) run = (p) => taskFrom(p);
  } else if (tab === 'calendar') {
    label = eventLabel(payload) ?? '';
    if (label)
      run = (p) => {
        if (createEventsFrom(p, defaultEventStart(new Date()), { select: false })) navigate({ tab: 'calendar' });
      };
  } else if (tab === 'notes') {
    if (payload.kind === 'mail' || payload.kind === 'task') {
      label = t('dnd.asNotesPage');
      run = (p) => void notePagesFrom(p);
    }
  } else if (tab === 'chat') {
    if (REFERENCE_KINDS.has(payload.kind)) {
      label = t('dnd.asReferenceInChat');
      run = (p) => chatReference(p, kitStore());
    }
  }
  if (!label && !spring) return null;
  return { key: `tab:${tab}`, label, spring, effect, ...(run ? { run } : {}) };
}

// ---------------------------------------------------------------- "send to" menus

const SEND_TABS: readonly (readonly [string, () => string])[] = [
  ['mail', () => 'Mail'],
  ['tasks', () => t('common.tasks')],
  ['calendar', () => t('common.calendar')],
  ['files', () => t('common.files')],
  ['contacts', () => t('common.contacts')],
  ['notes', () => t('common.notes')],
  ['chat', () => 'Chat'],
];

/** The tabs that can take the items ("Tasks: New task" …), then moving them to another project. */
export function sendToEntries(payload: DragPayload, options: { exclude?: readonly string[] } = {}): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const [tab, name] of SEND_TABS) {
    if (options.exclude?.includes(tab)) continue;
    const target = tabTarget(tab, payload, undefined, { menu: true });
    if (target?.run && target.label) out.push({ label: `${name()}: ${target.label}`, onSelect: () => target.run!(payload) });
  }
  if (moveToProjectLabel(payload)) {
    const current = currentRoute().projectId;
    out.push({
      label: t('dnd.moveToProject'),
      opens: true,
      onSelect: () =>
        askProject({
          title: t('dnd.moveToProject'),
          ...(payload.items.length === 1 ? { subtitle: payload.items[0].title } : {}),
          ...(current ? { exclude: [current] } : {}),
          onPick: (id) => void moveToProject(payload, id),
        }),
    });
  }
  return out;
}

export function sendToMenu(payload: DragPayload, options: { exclude?: readonly string[] } = {}): MenuEntry | null {
  const items = sendToEntries(payload, options);
  return items.length ? { label: t('common.sendTo'), icon: createElement(Send, { size: 16 }), items } : null;
}
