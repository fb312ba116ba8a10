// Deutsche Texte der Mail-Operationen: Antworten, Änderungstitel und Parameter.
import type { MessageTable } from '../../messages/types';

export const mailsDe: MessageTable = {
  'api.projectsHaveNoArchive': 'Projekte haben kein Archiv',
  'common.emailAssigned': 'Mail zugeordnet',
  'api.assignmentRemoved': 'Zuordnung aufgehoben',
  'api.assignToProject': '„{subject}“ dem Projekt {project} zuordnen',
  'api.removeAssignmentOf': 'Zuordnung von „{subject}“ aufheben',
  'api.emailDone': 'Mail erledigt',
  'api.emailOpen': 'Mail offen',
  'mail.categoryChanged': 'Kategorie geändert',
  'ops.p.mailbox': 'Postfach: personal (meins) oder company (das gemeinsame)',
  'ops.p.folder': 'Ordner: inbox, all, sent, drafts oder archive',
  'ops.p.unreadOnly': 'Nur Unterhaltungen mit ungelesenen Mails',
  'ops.p.openOnly': 'Nur Unterhaltungen mit offenen Mails',
  'ops.p.limit': 'Höchstens so viele Einträge',
  'ops.p.read': 'true: gelesen, false: ungelesen',
  'ops.p.flagged': 'false entfernt die Kennzeichnung',
  'ops.p.due': 'Fälligkeitstag der Kennzeichnung (JJJJ-MM-TT)',
  'ops.p.archived': 'false holt die Unterhaltung aus dem Archiv zurück',
  'ops.p.category': 'Name der Kategorie',
  'ops.p.mailIds': 'IDs von Mails',
};
