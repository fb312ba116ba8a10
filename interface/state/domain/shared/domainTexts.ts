// German and English texts of the task, time, calendar, mail, contact and
// notes operations. They join the domain library's table when this module is
// first imported; a key the table already holds keeps its text there.

import { DOMAIN_MESSAGES } from "./domainMessages";

const TEXTS: Record<string, readonly [string, string]> = {
  // tasks
  "tasks.urgent": ["Dringend", "Urgent"],
  "common.important": ["Wichtig", "Important"],
  "tasks.medium": ["Mittel", "Medium"],
  "tasks.low": ["Niedrig", "Low"],
  "common.daily": ["Täglich", "Daily"],
  "tasks.weekdays": ["Werktags", "Weekdays"],
  "common.weekly": ["Wöchentlich", "Weekly"],
  "common.monthly": ["Monatlich", "Monthly"],
  "common.yearly": ["Jährlich", "Yearly"],
  "files.created2": ["Erstellt", "Created"],
  "tasks.renamedTo": ["Umbenannt in „{title}“", "Renamed to “{title}”"],
  "tasks.due": ["Fällig am {join}", "Due {join}"],
  "tasks.dueDateRemoved": ["Fälligkeit entfernt", "Due date removed"],
  "tasks.assigned2": ["Zugewiesen: {join}", "Assigned: {join}"],
  "tasks.assignmentRemoved": ["Zuweisung entfernt: {join}", "Assignment removed: {join}"],
  "tasks.externalWith": ["Extern bei {join}", "External with {join}"],
  "tasks.noLongerExternalWith": ["Nicht mehr extern bei {join}", "No longer external with {join}"],
  "common.contact": ["Kontakt", "Contact"],
  "tasks.duplicatedFrom": ["Dupliziert aus „{title}“", "Duplicated from “{title}”"],
  "common.deleted": ["Gelöscht", "Deleted"],
  "common.restored": ["Wiederhergestellt", "Restored"],
  "common.projectHasNoBuckets": ["Projekt hat keine Buckets", "Project has no buckets"],
  "common.newTask": ["Neue Aufgabe", "New task"],
  "tasks.bucketBelongsToADifferent": ["Bucket gehört zu einem anderen Projekt", "Bucket belongs to a different project"],
  "tasks.projectHasNoBucket": ["Projekt hat keinen Bucket „{label}“", "Project has no “{label}” bucket"],
  "status.needsDone": ["Mindestens ein Status muss als erledigt zählen", "At least one status must count as done"],
  "tasks.noOpenBucket": ["Kein offener Bucket", "No open bucket"],
  "tasks.copy": ["{title} (Kopie)", "{title} (copy)"],
  "common.taskFromEmail": ["Aufgabe aus Mail", "Task from email"],
  "dnd.fromEmailBy": ["Aus Mail von {who}, {date}:\n{excerpt}", "From email by {who}, {date}:\n{excerpt}"],
  "dnd.emailFrom": ["Mail von {who}, {date} – {stripPrefix}\n{excerpt}", "Email from {who}, {date} – {stripPrefix}\n{excerpt}"],
  "dnd.reviewFiles": ["{count} Datei prüfen", "Review {count} file"],
  "dnd.reviewFilesPlural": ["{count} Dateien prüfen", "Review {count} files"],

  // time
  "region.germany": ["Deutschland", "Germany"],
  "region.austria": ["Österreich", "Austria"],
  "region.switzerland": ["Schweiz", "Switzerland"],
  "region.none": ["Keine Pausenprüfung", "No break check"],
  "region.custom": ["Eigene Regel", "Custom rule"],
  "region.noCheck": ["drov:anta prüft keine Pausen.", "drov:anta does not check breaks."],
  "region.breakStep": ["über {hours} h: {minutes} min", "over {hours} h: {minutes} min"],
  "shell.timeClockRestored": ["Stempeluhr wieder eingeblendet", "Time clock shown again"],
  "common.activityNotFound": ["Tätigkeit nicht gefunden", "Activity not found"],
  "common.endIsBeforeStart": ["Ende liegt vor dem Beginn", "End is before start"],
  "insights.overlapsWithAnotherActivity": ["Überschneidet sich mit einer anderen Tätigkeit", "Overlaps with another activity"],
  "common.outsideWorkingHours": ["Liegt außerhalb der Arbeitszeit", "Outside working hours"],
  "insights.workingTimeNotFound": ["Arbeitszeit nicht gefunden", "Working time not found"],
  "insights.overlapsWithOtherWorkingTime": ["Überschneidet sich mit anderer Arbeitszeit", "Overlaps with other working time"],
  "insights.activitiesWouldBeOutsideWorking": ["Tätigkeiten lägen außerhalb der Arbeitszeit", "Activities would be outside working hours"],
  "common.projectNotFound": ["Projekt nicht gefunden", "Project not found"],
  "calendar.taskBelongsToADifferent": ["Aufgabe gehört zu einem anderen Projekt", "Task belongs to a different project"],

  // calendar
  "calendar.doesnTRepeat": ["Keine Wiederholung", "Doesn't repeat"],
  "calendar.everyWeekdayMonFri": ["Jeden Werktag (Mo–Fr)", "Every weekday (Mon–Fri)"],
  "calendar.newEvent": ["Neuer Termin", "New event"],
  "calendar.eventNotFound": ["Termin nicht gefunden", "Event not found"],
  "calendar.everyDays": ["Alle {count} Tage", "Every {count} days"],
  "calendar.everyWeekday": ["Jeden Werktag", "Every weekday"],
  "calendar.everyWeekOn": ["Jede Woche am {day}", "Every week on {day}"],
  "calendar.everyWeeksOn": ["Alle {count} Wochen am {day}", "Every {count} weeks on {day}"],
  "calendar.everyMonthOnNth": ["Jeden Monat am {nth} {day}", "Every month on the {nth} {day}"],
  "calendar.nthLast": ["letzten", "last"],
  "calendar.everyMonthOn": ["Jeden Monat am {day}.", "Every month on day {day}"],
  "calendar.everyMonthsOn": ["Alle {count} Monate am {day}.", "Every {count} months on day {day}"],
  "calendar.yearlyOn": ["Jährlich am {date}", "Yearly on {date}"],
  "calendar.until": ["{text} bis {date}", "{text} until {date}"],
  "dnd.task": ["Aufgabe: {title}\n\n{notes}", "Task: {title}\n\n{notes}"],
  "dnd.task2": ["Aufgabe: {title}", "Task: {title}"],
  "common.event": ["Termin", "Event"],
  "common.meetingWith": ["Termin mit {name}", "Meeting with {name}"],

  // mail
  "common.inbox": ["Posteingang", "Inbox"],
  "common.sent": ["Gesendet", "Sent"],
  "common.drafts": ["Entwürfe", "Drafts"],
  "common.archive": ["Archiv", "Archive"],
  "common.deletedItems": ["Gelöschte Elemente", "Deleted items"],
  "common.today": ["Heute", "Today"],
  "common.tomorrow": ["Morgen", "Tomorrow"],
  "common.thisWeek": ["Diese Woche", "This week"],
  "mail.nextWeek": ["Nächste Woche", "Next week"],
  "mail.noDate": ["Kein Datum", "No date"],
  "common.noSubject": ["(ohne Betreff)", "(no subject)"],
  "mail.conversation2": ["Konversation", "Conversation"],
  "mail.outlookFolder": ["„{subject}“ → Outlook-Ordner {project}", "“{subject}” → Outlook folder {project}"],
  "mail.inbox": ["„{subject}“ → Posteingang", "“{subject}” → Inbox"],
  "mail.outlookMovedToAssignedTo": [
    "Outlook: „{subject}“ in {number} verschoben → Projekt zugeordnet",
    "Outlook: “{subject}” moved to {number} → assigned to the project",
  ],
  "mail.outlookRemovedFromProjectFolder": [
    "Outlook: „{subject}“ aus dem Projektordner genommen",
    "Outlook: “{subject}” removed from the project folder",
  ],
  "mail.folderLinked": ["Outlook-Ordner „{folder}“ gehört jetzt zu {project}", "Outlook folder “{folder}” now belongs to {project}"],
  "mailview.folderUnlinked": ["Outlook-Ordner „{folder}“ gehört nicht mehr zu {project}", "Outlook folder “{folder}” no longer belongs to {project}"],
  "mail.noRecipient": ["Kein Empfänger", "No recipient"],
  "mail.invalidAddress": ["Ungültige Adresse: {email}", "Invalid address: {email}"],
  "mail.sentTo": ["Gesendet: „{value}“ an {join}", "Sent: “{value}” to {join}"],
  "mail.fromSentToSubject": [
    "----- Ursprüngliche Nachricht -----\nVon: {name} <{email}>\nGesendet: {date} {time}\nAn: {join}\nBetreff: {subject}",
    "----- Original message -----\nFrom: {name} <{email}>\nSent: {date} {time}\nTo: {join}\nSubject: {subject}",
  ],
  "common.message": ["Nachricht", "Message"],
  "common.companyMailbox": ["Firmenpostfach", "Company mailbox"],
  "mail.signatureGreeting": ["Viele Grüße", "Best regards"],
  "mail.phone": ["Tel. {phone}", "Phone {phone}"],
  "mail.newEmailFromFiled": ["Neue Mail „{subject}“ von {name} → {project} (abgelegt)", "New email “{subject}” from {name} → {project} (filed)"],
  "mail.newEmailFrom": ["Neue Mail „{subject}“ von {name}", "New email “{subject}” from {name}"],
  "mail.helloBestRegards": ["Hallo{value},\n\n{core}\n\nViele Grüße\n{name}", "Hello{value},\n\n{core}\n\nBest regards\n{name}"],
  "mail.theMeetingTimeWorksFor": ["der Termin passt uns, wir sind dabei.", "the meeting time works for us, we'll be there."],
  "mail.thanksTheInvoiceGoesTo": ["danke, die Rechnung geht an unsere Buchhaltung.", "thanks, the invoice goes to our accounts department."],
  "mail.thanksForTheDocumentsWe": ["danke für die Unterlagen, wir sehen sie uns an.", "thanks for the documents, we'll have a look."],
  "mail.thanksForTheQuoteWe": ["danke für das Angebot, wir prüfen es und melden uns.", "thanks for the quote, we'll review it and get back to you."],
  "mail.thankYouForYourMessage": ["vielen Dank für Ihre Nachricht, wir melden uns.", "thank you for your message, we'll get back to you."],
  "mail.doctypeHtmlHtmlLangEn": [
    "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>{title}</title></head><body><header>{esc} · {esc2}</header>{body}</body></html>",
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>{title}</title></head><body><header>{esc} · {esc2}</header>{body}</body></html>",
  ],
  "mail.articleTableTrThFrom": [
    "<article><table><tr><th>Von</th><td>{esc}</td></tr><tr><th>Datum</th><td>{esc2}</td></tr>{list}{list2}<tr><th>Betreff</th><td>{esc3}</td></tr>{value}</table>{join}</article>",
    "<article><table><tr><th>From</th><td>{esc}</td></tr><tr><th>Date</th><td>{esc2}</td></tr>{list}{list2}<tr><th>Subject</th><td>{esc3}</td></tr>{value}</table>{join}</article>",
  ],

  // filing
  "common.unknown": ["Unbekannt", "Unknown"],
  "setup.noSubject": ["Ohne Betreff", "No subject"],
  "setup.pathMissing": ["Pfad fehlt", "Path missing"],
  "setup.pathLiteral": ["{name} ist kein Platzhalter – wird als Ordnername verwendet", "{name} isn't a placeholder – used as the folder name"],
  "setup.exampleSender": ["Kim Muster", "Kim Sample"],
  "setup.exampleSubject": ["AW: Entwurf", "RE: Draft"],
  "folderRoles.incomingFolder": ["Eingangsordner", "Incoming folder"],
  "folderRoles.outgoingFolder": ["Ausgangsordner", "Outgoing folder"],
  "setup.dateExample": ["Datum ({example})", "Date ({example})"],
  "common.year": ["Jahr", "Year"],
  "setup.monthExample": ["Monat ({example})", "Month ({example})"],
  "common.sender": ["Absender", "Sender"],
  "common.subject": ["Betreff", "Subject"],
  "setup.pathWildcard": ["„{pattern}“ trifft {count} Ordner – genommen: {name}", "“{pattern}” matches {count} folders – taken: {name}"],
  "setup.pathCreated": ["Ordner „{name}“ angelegt", "Folder “{name}” created"],

  // contacts
  "contacts.newContact": ["Neuer Kontakt", "New contact"],
  "common.copy2": ["{name} (Kopie)", "{name} (copy)"],
  "common.contacts": ["Kontakte", "Contacts"],

  // notes
  "shell.copy": ["{value} (Kopie)", "{value} (copy)"],
  "common.untitled2": ["Unbenannt", "Untitled"],
  "common.note": ["Notiz", "Note"],
};

for (const [key, texts] of Object.entries(TEXTS)) {
  if (!(key in DOMAIN_MESSAGES)) DOMAIN_MESSAGES[key] = texts;
}

/** Imported for its effect: the texts above are in the table. */
export const DOMAIN_TEXTS_READY = true;
