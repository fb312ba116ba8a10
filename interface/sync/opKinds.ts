// What an entry's kind tells the queue: the creating kind an update waits for, the state list of
// the record it marks or names in a notice, and the area a failure is reported under.
import type { AppState, GraphRef } from '../state/core/records';
import type { Bereich, NoticeTarget } from './outside';

/** The creating kind an update kind waits for: while it waits, the creation sends the whole record. */
export const CREATED_BY: Readonly<Record<string, string>> = {
  'mail.patch': 'mail.draft',
  'mail.move': 'mail.draft',
  'mailShare.patch': 'mailShare.put',
  'event.patch': 'event.create',
  'event.respond': 'event.create',
  'contact.patch': 'contact.create',
  'message.edit': 'message.post',
  'message.react': 'message.post',
  'bucket.patch': 'bucket.create',
  'task.patch': 'task.create',
  'file.patch': 'file.create',
  'mailFolder.patch': 'mailFolder.create',
  'project.rename': 'project.folder',
  'segment.patch': 'segment.create',
  'workSegment.patch': 'workSegment.create',
};

type ListKey = 'mailFolders' | 'mails' | 'events' | 'contacts' | 'channels' | 'chat' | 'projects' | 'buckets' | 'tasks'
  | 'notebooks' | 'sections' | 'pages' | 'files' | 'activities' | 'work';

/** The state list of the record an entry marks, by the kind's first word. */
export const MARKED_LIST: Readonly<Record<string, ListKey>> = {
  mailFolder: 'mailFolders', mail: 'mails', event: 'events', contact: 'contacts', channel: 'channels', chat: 'channels',
  message: 'chat', project: 'projects', bucket: 'buckets', task: 'tasks', notebook: 'notebooks', section: 'sections',
  page: 'pages', file: 'files', segment: 'activities', workSegment: 'work',
};

/** The state list of a notice's target record, by the kind's first word. */
export const TARGET_LIST: Readonly<Record<string, ListKey>> = {
  mail: 'mails', event: 'events', contact: 'contacts', task: 'tasks', message: 'chat', channel: 'channels', page: 'pages',
  file: 'files', segment: 'activities', workSegment: 'work',
};

export interface Area {
  bereich: Bereich;
  art?: NoticeTarget['art'];
  was: string;
}

export function areaOf(kind: string): Area {
  switch (firstWord(kind)) {
    case 'mail':
    case 'mailFolder':
      return { bereich: 'mail', art: 'mail', was: 'hw.sync.notSaved.mail' };
    case 'event':
    case 'segment':
    case 'workSegment':
    case 'eventLink':
      return { bereich: 'kalender', art: 'termin', was: 'hw.sync.notSaved.kalender' };
    case 'contact':
      return { bereich: 'kontakte', art: 'kontakt', was: 'hw.sync.notSaved.kontakte' };
    case 'task':
    case 'bucket':
      return { bereich: 'aufgaben', art: 'aufgabe', was: 'hw.sync.notSaved.aufgaben' };
    case 'channel':
      return { bereich: 'chat', art: 'kanal', was: 'hw.sync.notSaved.chat' };
    case 'chat':
    case 'message':
      return { bereich: 'chat', art: 'chat', was: 'hw.sync.notSaved.chat' };
    case 'notebook':
    case 'section':
    case 'page':
      return { bereich: 'notizen', art: 'notiz', was: 'hw.sync.notSaved.notizen' };
    case 'file':
      return { bereich: 'dateien', art: 'datei', was: 'hw.sync.notSaved.dateien' };
    default:
      return { bereich: 'abgleich', was: 'hw.sync.notSaved.app' };
  }
}

export const firstWord = (kind: string) => kind.split('.')[0];

interface GraphRecord {
  id: string;
  title?: string;
  subject?: string;
  name?: string;
  graph?: GraphRef;
}

export function findRecord(state: AppState, list: ListKey | undefined, id: string): GraphRecord | undefined {
  if (!list) return undefined;
  return (state[list] as unknown as GraphRecord[] | undefined)?.find((r) => r.id === id);
}
