// German and English texts of the domain library's answers.
//
// Domain operations answer refusals and problems as finished texts in the
// interface language, so they need a lookup without React. This table is the
// library's side table: the interface's message lookup registers it, answers
// first through `setMessageLookup` and hands over its language through
// `setLanguageSource`; until then, and in tests, the texts below are used with
// the language set by `setDomainLanguage` (German by default).

import { setFormatLocale } from "../../core/format";

export type Language = "de" | "en";

type Params = Record<string, string | number>;
type Lookup = (key: string, params?: Params) => string | undefined;

let languageSource: () => Language = () => "de";
let external: Lookup | null = null;

/** The interface language the domain texts and formats follow. */
export function domainLanguage(): Language {
  return languageSource() === "en" ? "en" : "de";
}

/** Connects the domain library to the interface language. */
export function setLanguageSource(source: () => Language): void {
  languageSource = source;
}

/** Fixes the language of the domain texts and of formatting (tests, and starts without the message lookup). */
export function setDomainLanguage(lang: Language): void {
  languageSource = () => lang;
  setFormatLocale(() => ({ lang, tag: lang === "en" ? "en-GB" : "de-DE" }));
}

/** Lets the interface's message lookup answer first; answering undefined falls back to this table. */
export function setMessageLookup(lookup: Lookup | null): void {
  external = lookup;
}

/** Locale tag for collation and formatting in the current language. */
export function domainLocale(): string {
  return domainLanguage() === "en" ? "en-GB" : "de-DE";
}

function fill(text: string, params?: Params): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

/** The text of `key` in the interface language with `{name}` placeholders filled; the key itself when unknown. */
export function msg(key: string, params?: Params): string {
  const outside = external?.(key, params);
  if (outside !== undefined) return outside;
  const entry = DOMAIN_MESSAGES[key];
  if (!entry) return key;
  return fill(domainLanguage() === "en" ? entry[1] : entry[0], params);
}

/** key → [German, English]. */
export const DOMAIN_MESSAGES: Record<string, readonly [string, string]> = {
  // workflow statuses
  "status.flagCountsDone": ["Zählt als erledigt", "Counts as done"],
  "status.flagCountsTotal": ["Zählt im Fortschritt", "Counts toward progress"],
  "status.flagActionable": ["Steht in „Meine Aufgaben“", "Shows in My tasks"],
  "status.flagParksProject": ["Projekt wartet", "Project is waiting"],
  "status.flagReminders": ["Erinnerungen", "Reminders"],
  "status.flagStopsTimer": ["Beendet laufende Zeit", "Stops running time"],
  "approval.flagReview": ["Prüfung", "Review"],
  "status.isDefault": ["Startstatus", "Start status"],
  "status.tipCountsDone": [
    "Aufgaben hier sind erledigt; beim Verschieben hierher wird das Erledigt-Datum gesetzt",
    "Tasks here are done; moving a task here records when it was completed",
  ],
  "status.tipCountsTotal": [
    "Aufgaben hier zählen im Projektfortschritt; aus = wie verworfen",
    "Tasks here count toward the project's progress; off = like canceled",
  ],
  "status.tipActionable": [
    "Aufgaben hier sind offene Arbeit (Zähler, Meine Aufgaben, Zeitleiste)",
    "Tasks here are open work (counts, My tasks, time bar)",
  ],
  "status.tipParksProject": [
    "Liegt alle offene Arbeit eines Projekts in solchen Status, wartet das Projekt",
    "When all open work of a project lies in such statuses, the project is waiting",
  ],
  "status.tipReminders": [
    "Fälligkeiten und Erinnerungen bleiben aktiv",
    "Due dates and reminders stay active",
  ],
  "status.tipStopsTimer": [
    "Beim Verschieben hierher endet die laufende Zeit der Aufgabe",
    "Moving a task here ends its running time",
  ],
  "approval.tipReview": [
    "Aufgaben warten hier auf Freigabe",
    "Tasks wait here for approval",
  ],
  "status.tipIsDefault": [
    "Neue und wieder geöffnete Aufgaben beginnen hier",
    "New and reopened tasks start here",
  ],
  "status.kindOpen": ["Offen", "Open"],
  "status.kindActive": ["In Arbeit", "In progress"],
  "status.kindWaiting": ["Wartet", "Waiting"],
  "status.kindDone": ["Erledigt", "Done"],
  "status.kindCanceled": ["Verworfen", "Canceled"],
  "status.defaultBacklog": ["Backlog", "Backlog"],
  "status.defaultTodo": ["Zu erledigen", "To do"],
  "status.defaultInProgress": ["In Bearbeitung", "In progress"],
  "status.defaultWaiting": ["Wartet extern", "Waiting on others"],
  "status.defaultReview": ["Prüfung", "Review"],
  "status.defaultDone": ["Abgeschlossen", "Done"],
  "status.defaultNotDone": [
    "Der Startstatus kann nicht erledigt oder verworfen sein",
    "The start status can’t be done or canceled",
  ],
  "status.guessed": ["Grundart nur geraten – stimmt „{kind}“?", "Type only guessed – is “{kind}” right?"],
  "tasks.notFound": ["Nicht gefunden", "Not found"],
  "tasks.chooseTargetBucket": ["Zielbucket wählen", "Choose target bucket"],

  // naming
  "common.newProject": ["Neues Projekt", "New project"],
  "bez.missing": ["Bezeichnung fehlt", "Name is missing"],
  "bez.badChars": [
    "Diese Zeichen gehen in Ordnernamen nicht: {chars}",
    "These characters are not allowed in folder names: {chars}",
  ],
  "bez.trailingDot": [
    "Ordnernamen dürfen nicht mit einem Punkt enden",
    "Folder names can't end with a period",
  ],
  "bez.reserved": [
    "Diesen Namen erlaubt Windows nicht für Ordner",
    "Windows doesn't allow this name for folders",
  ],
  "bez.tooLong": ["Zu lang für einen Ordnernamen", "Too long for a folder name"],
  "bez.exists": [
    "Ein Projekt mit dieser Bezeichnung gibt es schon",
    "A project with this name already exists",
  ],
  "bez.renameInExplorer": [
    "Der Projektordner liegt auf einem Netzlaufwerk bzw. lokal – bitte im Explorer umbenennen",
    "The project folder is on a network drive or local disk – please rename it in File Explorer",
  ],

  // tokens
  "projects.projectName": ["Projektname", "Project name"],
  "common.projectNumber": ["Projektnummer", "Project number"],
  "projects.projectTitle": ["Projekttitel", "Project title"],
  "projects.myName": ["Mein Name", "My name"],
  "projects.myEmail": ["Meine E-Mail", "My email"],
  "projects.myPhoneNumber": ["Meine Telefonnummer", "My phone number"],
  "common.company": ["Unternehmen", "Company"],
  "projects.todaySDate": ["Heutiges Datum", "Today's date"],
  "common.projectLead": ["Projektleitung", "Project lead"],
  "projects.name": ["{label} · Name", "{label} · Name"],
  "projects.organization": ["{label} · Organisation", "{label} · Organization"],
  "projects.address": ["{label} · Anschrift", "{label} · Address"],
  "projects.phone": ["{label} · Telefon", "{label} · Phone"],
  "projects.unknown": ["Unbekannt: {path}", "Unknown: {path}"],
  "projects.noValue": ["Kein Wert: {path}", "No value: {path}"],
  "fill.gap": ["[fehlt: {label}]", "[missing: {label}]"],
  "projects.text": ["Text", "Text"],
  "projects.number": ["Zahl", "Number"],
  "common.date": ["Datum", "Date"],
  "common.amount": ["Betrag", "Amount"],
  "common.address": ["Adresse", "Address"],
  "projects.yesNo": ["Ja/Nein", "Yes/No"],
  "insights.yes": ["Ja", "Yes"],
  "insights.no": ["Nein", "No"],

  // numbering
  "numbering.year2": ["Jahr zweistellig", "Two-digit year"],
  "numbering.year4": ["Jahr vierstellig", "Four-digit year"],
  "numbering.counter": ["Zähler, Stellen = Anzahl N", "Counter, digits = number of N"],
  "setup.unknownPlaceholder": ["Unbekannter Platzhalter {name}", "Unknown placeholder {name}"],
  "numbering.oneCounter": ["Nur ein Zähler möglich", "Only one counter allowed"],

  // setup
  "common.projects": ["Projekte", "Zivevuve"],
  "setup.incomingFolder": ["Eingang", "Incoming"],
  "setup.outgoingFolder": ["Ausgang", "Outgoing"],
  "files.documents": ["Dokumente", "Documents"],
  "common.myFiles": ["Meine Dateien", "My files"],
  "behavior.mailsCountAsOpen": ["Mails zählen als offene Arbeit", "Emails count as open work"],
  "behavior.mailsCountAsOpenHint": [
    "Nicht erledigte Mails eines Projekts zählen bei den offenen Punkten mit",
    "Emails of a project that aren't done count among its open items",
  ],
  "mailview.oldMailsSettled": ["Alte Mails als erledigt betrachten", "Treat old emails as done"],
  "mailview.oldMailsSettledHint": [
    "Mails, die älter als der gewählte Zeitraum sind, zählen nicht mehr als offen",
    "Emails older than the chosen period no longer count as open",
  ],
  "mailview.preStartMailsSettled": [
    "Mails von vor der Einrichtung von drov:anta als erledigt betrachten",
    "Treat emails from before drov:anta was set up as done",
  ],
  "mailview.preStartMailsSettledHint": [
    "Mails, die vor dem Start mit drov:anta eingegangen sind, zählen nicht als offen",
    "Emails received before you started with drov:anta don't count as open",
  ],
  "behavior.hideAssignedInInbox": [
    "Zugeordnete Mails im Posteingang ausblenden",
    "Hide assigned emails from the inbox",
  ],
  "behavior.hideAssignedInInboxHint": [
    "Mails, die schon einem Projekt gehören, erscheinen nur noch beim Projekt",
    "Emails that already belong to a project only show with the project",
  ],
  "behavior.taskFromMailCompletesMail": [
    "Mail nach „Aufgabe aus Mail“ oder „Termin aus Mail“ als erledigt markieren",
    "Mark email as done after “Task from email” or “Event from email”",
  ],
  "behavior.taskFromMailCompletesMailHint": [
    "Die Mail gilt als erledigt, sobald aus ihr eine Aufgabe oder ein Termin entstanden ist",
    "The email counts as done once a task or event was made from it",
  ],
  "common.mainStorage": ["Hauptablage", "Main storage"],
  "setup.teamAndMailbox": ["Team und Postfach", "Team and mailbox"],
  "modules.title": ["Programme", "Apps"],
  "setup.permissions": ["Rechte", "Permissions"],
  "common.emailAttachments": ["Mailanhänge", "Email attachments"],
  "work.title": ["Arbeitsweise", "Ways of working"],
  "common.account": ["Konto", "Account"],
  "common.thisDevice": ["Dieses Gerät", "This device"],
  "common.sync": ["Synchronisieren", "Sync"],
  "setup.mailboxesAndCalendars": ["Postfächer und Kalender", "Mailboxes and calendars"],
  "work.workingTime": ["Arbeitszeit", "Working time"],
  "setup.onlyAGlobalAdministratorOr": [
    "Nur ein Globaler Administrator oder Administrator für privilegierte Rollen kann zustimmen",
    "Only a Global Administrator or Privileged Role Administrator can consent",
  ],
  "setup.adminConsentGrantedForDrovanta": [
    "Admin-Zustimmung für drov:anta Zivevuve erteilt ({name})",
    "Admin consent granted for drov:anta Zivevuve ({name})",
  ],

  // rights and approval
  "setup.globalAdministrator": ["Globaler Administrator", "Global Administrator"],
  "setup.privilegedRoleAdministrator": [
    "Administrator für privilegierte Rollen",
    "Privileged Role Administrator",
  ],
  "setup.applicationAdministrator": ["Anwendungsadministrator", "Application Administrator"],
  "setup.exchangeAdministrator": ["Exchange-Administrator", "Exchange Administrator"],
  "setup.sharepointAdministrator": ["SharePoint-Administrator", "SharePoint Administrator"],
  "setup.teamsAdministrator": ["Teams-Administrator", "Teams Administrator"],
  "setup.teamOwner": ["Team-Besitzer", "Team owner"],
  "setup.teamMember": ["Team-Mitglied", "Team member"],
  "setup.fullAccessToCompanyMailbox": ["Vollzugriff Firmenpostfach", "Full access to company mailbox"],
  "setup.sendAsCompanyMailbox": ["Senden als Firmenpostfach", "Send as company mailbox"],
  "common.everyoneOnTheTeam": ["Alle im Team", "Everyone on the team"],
  "setup.selected": ["Ausgewählte", "Selected"],
  "setup.createProjects": ["Projekte anlegen", "Create projects"],
  "setup.editTemplates": ["Vorlagen ändern", "Edit templates"],
  "approval.onlyApprovers": ["Freigabe durch {names}", "Approval by {names}"],

  // project creation
  "projects.projectNumberIsAlreadyTaken": ["Projektnummer ist schon vergeben", "Project number is already taken"],
  "projects.folderAlreadyBelongsToA": ["Ordner gehört schon zu einem Projekt", "Folder already belongs to a project"],
  "projects.folderLinked": ["Ordner übernommen", "Folder linked"],
  "projects.folderCreated": ["Ordner angelegt", "Folder created"],
  "common.outlookFolder": ["Outlook-Ordner", "Outlook folder"],
  "common.teamsChannel": ["Teams-Kanal", "Teams channel"],
  "common.notebook": ["Notizbuch", "Notebook"],
  "common.project": ["Projekt", "Project"],
  "common.projectStart": ["Projektstart", "Project start"],
  "projects.keyFacts": ["Eckdaten", "Key facts"],
  "common.notes": ["Notizen", "Notes"],
  "projects.defaultDraftBody": [
    "Guten Tag{name},\n\n\n\nMit freundlichen Grüßen\nf{me.name}",
    "Hello{name},\n\n\n\nBest regards\nf{me.name}",
  ],
  "setup.channelCreatedIn": ["Kanal {name} in {teamName} angelegt", "Channel {name} created in {teamName}"],
  "setup.outlookFolderCreatedIn": [
    "Outlook-Ordner {project} in {mailboxName} angelegt",
    "Outlook folder {project} created in {mailboxName}",
  ],
  "setup.outlookFolderRemovedFrom": [
    "Outlook-Ordner {project} in {mailboxName} entfernt",
    "Outlook folder {project} removed from {mailboxName}",
  ],
  "setup.folder": ["{project}: Ordner {value}", "{project}: folder {value}"],
  "setup.linked": ["übernommen", "linked"],
  "setup.created": ["angelegt", "created"],
};
