// The sync engine's German side table; every key also stands in messages.en.ts.
import type { MessageTable } from '../messages/types';

export const syncDe: MessageTable = {
  // the Graph client and the sign-in adapters
  'sync.foreignAddress': 'Fremde Adresse: {path}',
  'sync.pathMustStartWith': 'Pfad muss mit / beginnen: {path}',
  'sync.mockSignin': 'Mock-Anmeldung: {status}',
  'sync.noDesktop': 'Die Desktop-Laufzeit fehlt',
  'sync.onlyMainWindow': 'Nur im Hauptfenster',
  // the outbound queue
  'sync.notSynced': 'Nicht übertragen: {reason}',
  'sync.conflict': 'Konflikt: {text}',
  'anm.queue.stillTrying': 'Noch nicht übertragen – drov:anta versucht es weiter ({error})',
  'team.sync.waitMember': 'Wartet auf Aufnahme ins Firmenteam',
  'vor.sync.waitTeam': 'Wartet auf ein Firmenteam',
  'hw.save.queue': 'Änderungen für Microsoft 365 nicht auf diesem Gerät gespeichert',
  // the push runtime
  'sync.mailboxUnknown': 'Postfach {mailboxId} unbekannt',
  'sync.folderNoLongerExists': 'Ordner {folderId} gibt es nicht mehr',
  'sync.folderIsStillBeingCreated': 'Ordner {name} wird noch angelegt',
  'sync.noPermission': 'Keine Berechtigung ({text})',
  'sync.fileLocked': 'Datei ist gerade geöffnet, nächster Versuch in einer Minute',
  'sync.kindNotReady': 'Wartet auf eine Version, die „{kind}“ senden kann',
  'sync.kindUnknown': 'Unbekannte Änderung „{kind}“',
  // the time calendar
  'sync.drovantaTime': 'drov:anta Zeiten',
  'sync.drovantaTime2': 'Drovanta Zeit',
  'common.unassigned': 'Nicht zugeordnet',
  'sync.project2': 'Projekt: {value}',
  'sync.unassigned': 'nicht zugeordnet',
  'dnd.task2': 'Aufgabe: {title}',
  'sync.service': 'Leistung: {name}',
  'sync.calendarWasDeletedInOutlook': 'Kalender „{name}“ wurde in Outlook gelöscht – Abgleich ausgeschaltet',
  'sync.movedInOutlook': '„{defaultSubject}“ in Outlook verschoben: {toLowerCase}',
  'sync.wasOutsideTheWorkingTime': '„{defaultSubject}“ lag außerhalb der in Outlook geänderten Arbeitszeit',
  'sync.takenFromOutlook': 'Aus Outlook übernommen: {value}',
  'sync.deletedInOutlook': 'In Outlook gelöscht: {segmentSubject}',
  'sync.deletedInOutlookWorkingTime': 'In Outlook gelöscht: Arbeitszeit',
  // the pull
  'sync.temporary': '{name} (vorübergehend)',
  'stand.file.setup': 'Unternehmenseinstellungen',
  'stand.file.personal': 'Meine Einstellungen',
  'stand.file.time': 'Zeiten',
  'sync.channelmessagesTemporary': 'channelMessages:{id} (vorübergehend)',
  'sync.libraryNotFound': 'Bibliothek nicht gefunden: {url}',
  // the mapper
  'teams.image': 'Bild',
  'teams.callStarted': 'Besprechung gestartet',
  'teams.callEnded': 'Besprechung beendet',
  'people.colleagueFromPlanner': 'Kollege aus Planner',
  'stand.file.project': 'Projekt {name}',
  'stand.file.links': 'Zuordnungen im Projekt {name}',
  'projects.leadOverwritten': '{project}: Projektleitung {name} ({by}) wurde von einem älteren App-Stand auf {now} geändert',
  // areas of the account's access
  'anm.area.mail': 'Mail',
  'anm.area.sharedMailbox': 'Firmenpostfach',
  'anm.area.calendar': 'Kalender',
  'anm.area.contacts': 'Kontakte',
  'anm.area.tasks': 'Aufgaben',
  'anm.area.notes': 'OneNote',
  'anm.area.files': 'Dateien',
  'anm.area.teams': 'Teams',
  'anm.area.other': 'Weitere',
};

/** The task attachment notices' own table. */
export const taskAttDe: MessageTable = {
  'taskAtt.wait.task': 'Aufgabe wird noch angelegt',
  'taskAtt.wait.upload': 'noch nicht in OneDrive/SharePoint, wird erneut versucht',
  'taskAtt.err.fileGone': 'Datei nicht mehr in der Ablage',
  'taskAtt.err.notInCloud': 'liegt nicht in OneDrive/SharePoint, erst in die Projektablage legen',
  'taskAtt.err.plannerMax': 'Planner nimmt höchstens {max} Anhänge je Aufgabe, einen anderen entfernen',
  'taskAtt.err.share': 'Freigabe für die Projektmitglieder abgelehnt, im Web selbst freigeben',
  'taskAtt.err.failed': 'Nicht in {where} angekommen: {reason}',
  'taskAtt.hw.was': '„{name}“ nicht in {where} angehängt',
  'taskAtt.hw.wait': '„{name}“ wartet auf {where}',
  'taskAtt.hw.share': '„{name}“ für Kollegen nicht freigegeben',
  'taskAtt.remove': 'Anhang entfernen',
  'taskAtt.retrying': 'Anhang wird erneut übertragen',
  'taskAtt.log.planner': 'Anhänge in Planner: {title}',
  'taskAtt.log.todo': 'Anhänge in To Do: {title}',
  'taskAtt.log.failed': 'Anhänge nicht übertragen: {title}',
};
