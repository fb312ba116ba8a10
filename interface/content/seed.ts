// The standard demo set: a surveying office with five staff, six projects,
// three project folders not yet taken over, mail, chat, calendar, time
// records with a generated history, note pages and file trees, all dated
// relative to today. Every text goes through `sampleText`, so that the text
// maps turn the same data into the general flavour or into English.
import { suggestContact } from "../state/domain/contacts/contacts";
import { COMPANY_ROOT } from "../state/domain/files/fileTree";
import { projectsFromAllCandidates } from "../state/domain/projects/folderProjects";
import { assignConversation } from "../state/domain/mail/mailFolders";
import { createProject } from "../state/domain/projects/projectCreate";
import type {
  Activity, AppState, CalendarEvent, ChatMessage, Contact, FileRoot, FolderTemplate, MailAddress, MsRole, Page, PageBlock,
  Person, ProjectTemplate, Task, TaskColor, WorkInterval,
} from "../state/core/records";
import { emptyState } from "../state/core/records";
import { defaultSetup } from "../state/domain/setup/setup";
import { shareMyMails } from "../state/domain/mail/sharedMail";
import { childStorage, oneDriveStorage, sharePointLibrary } from "../state/domain/files/storage";
import { setRootStorage } from "../state/domain/files/storagePlaces";
import {
  atDay, clockText, contentLang, demoNow, dropped, dueDay, iso, parkMiller, sampleText as T, withSampleMap, workdayOffset,
  type SampleTextMap,
} from "./demoKit";
import type { Lang } from "../shell/i18n";
import {
  addFile, addMailboxFolders, attachment, cutSyncLog, folders, generated, lookedUpFolders, makeMail, MIME,
} from "./seedParts";

export { sampleText, withSampleMap } from "./demoKit";

export type Flavor = "standard" | "allgemein";

const DOMAIN = "vermessung-albrecht.de";

// ------------------------------------------------------------------ people

interface PersonSpec {
  id: string;
  name: string;
  title: string;
  titlePrefix?: string;
  roles: MsRole[];
  phone: string;
  time: boolean;
  setupDaysAgo: number;
}

const PEOPLE: PersonSpec[] = [
  { id: "u-jonas", name: "Jonas Keller", title: "Projektleitung", roles: ["team-owner", "shared-mailbox-full-access", "shared-mailbox-send-as"], phone: "07541 38 22-14", time: true, setupDaysAgo: 110 },
  { id: "u-lea", name: "Lea Winter", title: "Vermessungstechnikerin", roles: ["team-member", "shared-mailbox-full-access"], phone: "07541 38 22-16", time: true, setupDaysAgo: 112 },
  { id: "u-timo", name: "Timo Haas", title: "Außendienst", titlePrefix: "title", roles: ["team-member"], phone: "0171 552 60 18", time: true, setupDaysAgo: 100 },
  { id: "u-sabine", name: "Sabine Roth", title: "Büro & Abrechnung", roles: ["team-member", "shared-mailbox-full-access", "shared-mailbox-send-as", "exchange-admin"], phone: "07541 38 22-10", time: false, setupDaysAgo: 118 },
  { id: "u-martin", name: "Martin Albrecht", title: "Geschäftsführung, ÖbVI", roles: ["global-admin", "team-owner", "shared-mailbox-full-access", "shared-mailbox-send-as"], phone: "07541 38 22-11", time: false, setupDaysAgo: 120 },
];
const LEAD = "u-jonas", TECH = "u-lea", FIELD = "u-timo", OFFICE = "u-sabine", DIRECTOR = "u-martin";

const initialsOf = (name: string) => name.split(/\s+/).filter(Boolean).map((w) => w[0]).join("").toUpperCase();
const mailOf = (name: string, domain: string) =>
  `${name.toLowerCase().split(/\s+/).filter(Boolean).join(".").replace(/ä/g, "ae").replace(/ö/g, "oe").replace(/ü/g, "ue").replace(/ß/g, "ss")}@${domain}`;

// ------------------------------------------------------------------ contacts

interface ContactSpec {
  id: string;
  name: string;
  jobTitle: string;
  org: string;
  /** Looked up with the contact id as prefix (a private client that another flavour turns into a firm). */
  orgByOwnId?: boolean;
  email: string;
  phone: string;
  address: string;
  owner?: string;
}

const CONTACTS: ContactSpec[] = [
  { id: "c-berger", name: "Thomas Berger", jobTitle: "Bauherr", org: "Privat", orgByOwnId: true, email: "t.berger@mailbox-see.de", phone: "07541 60 41 77", address: "Am Rebhang 7, 88090 Talbach" },
  { id: "c-lindner", name: "Carla Lindner", jobTitle: "Architektin", org: "Lindner Architekten", email: "lindner@lindner-architekten.de", phone: "07541 92 03-0", address: "Seestraße 21, 88090 Talbach" },
  { id: "c-amt", name: "Frank Moser", jobTitle: "Sachbearbeitung Kataster", org: "Landratsamt Seekreis, Vermessungsamt", email: "kataster@lra-seekreis.de", phone: "07541 204-5310", address: "Albstraße 3, 88045 Kreisstadt am See" },
  { id: "c-vogt", name: "Petra Vogt", jobTitle: "Baurecht", org: "Gemeinde Oberweiler, Bauamt", email: "bauamt@oberweiler.de", phone: "07544 95 12-30", address: "Rathausplatz 1, 88099 Oberweiler" },
  { id: "c-schaefer", name: "Markus Schäfer", jobTitle: "Projektentwicklung", org: "Wohnbau Seetal GmbH", email: "m.schaefer@wohnbau-seetal.de", phone: "07541 70 88-21", address: "Hafenstraße 40, 88090 Talbach" },
  { id: "c-hartmann", name: "Dr. Ingrid Hartmann", jobTitle: "Notar", org: "Notariat Hartmann", email: "sekretariat@notariat-hartmann.de", phone: "07541 31 31", address: "Marktplatz 5, 88090 Talbach" },
  { id: "c-kraus", name: "Stefan Kraus", jobTitle: "Kanalnetz", org: "Stadtwerke Talbach", email: "kanalnetz@stadtwerke-talbach.de", phone: "07541 505-240", address: "Werkstraße 12, 88090 Talbach" },
  { id: "c-neumann", name: "Renate Neumann", jobTitle: "Eigentümerin", org: "Privat", orgByOwnId: true, email: "renate.neumann@posteo-demo.de", phone: "07544 31 87", address: "Kirchweg 3, 88099 Oberweiler" },
  { id: "c-bauer", name: "Oliver Bauer", jobTitle: "Bauleitung", org: "Fessler Bau GmbH", email: "o.bauer@fessler-bau.de", phone: "0160 447 12 90", address: "Industriestraße 8, 88099 Oberweiler" },
  { id: "c-riedle", name: "Georg Riedle", jobTitle: "Landwirt", org: "Hofgut Riedle", email: "hofgut.riedle@landpost-demo.de", phone: "07544 72 15", address: "Riedlehof 1, 88099 Oberweiler" },
  { id: "c-ebert", name: "Daniel Ebert", jobTitle: "Tragwerksplanung", org: "Ingenieurbüro Ebert", email: "ebert@ib-ebert.de", phone: "07541 48 30 60", address: "Bahnhofstraße 2, 88090 Talbach", owner: LEAD },
];

// ------------------------------------------------------------------ templates

/** The surveying office's project folder tree, after the lookup. */
export function harmonizedFolders(): FolderTemplate[] {
  return lookedUpFolders(
    folders(
      "01_Eingang,02_Ausgang,03_Messung(Absteckdaten,Messprotokolle,Bestandsaufnahme)," +
        "04_Planung(Bestandsplan,Lageplan,Teilungsplan,Katasterauszüge)," +
        "05_Prüfung(Reservierungen,Fortführungsnachweis,Flächenberechnung,Fortführungsriss,Eigentümernachweis,Beanstandungen)," +
        "06_Abgabe(Teilungsanzeige,Abgabe VA,FN-Bekanntgabe,Beanstandungen VA),07_Bilder,08_Rechnung(Rechnungsentwurf,Rechnungen)," +
        "09_Software(Agisoft,GeoTKF(Import,Export),CloudCompare(Import,Export),Cremer(Import,Export),VermCAD(Import,Export),BricsCAD)," +
        "10_Export(99_Alt),11_Dokumente,12_KI,99_Alt",
    ),
  );
}

const ORDER_CONFIRMATION = `Sehr geehrte Damen und Herren,

vielen Dank für Ihren Auftrag. Hiermit bestätigen wir die Vermessung für das Objekt f{variablen.adresse} (Gemarkung f{variablen.gemarkung}, Flurstück f{variablen.flurstueck}) unter unserer Projektnummer f{projekt.nummer}.

Als Abgabetermin haben wir den f{variablen.abgabe} vorgesehen. Für Rückfragen erreichen Sie mich jederzeit unter dieser Adresse.

Mit freundlichen Grüßen
f{ich.name}
f{unternehmen.name}`;

const EASEMENT_REQUEST = `Sehr geehrte Damen und Herren,

für eine Vermessung auf dem Flurstück f{variablen.flurstueck}, Gemarkung f{variablen.gemarkung}, bitten wir um einen Auszug aus dem Baulastenverzeichnis sowie um den aktuellen Kanalplan des Grundstücks.

Vielen Dank und freundliche Grüße
f{ich.name}
f{unternehmen.name}`;

/** The surveying office's two project templates (also the surveying office preset's). */
export function templates(base: Date): ProjectTemplate[] {
  const k = (key: string) => T(key, "key");
  return [
    {
      id: "tpl-verm", name: T("Vermessungsprojekt"), description: T("Standard für Lage-, Bestands- und Absteckungsaufträge"),
      icon: T("map", "icon"), version: 3, createdAt: iso(atDay(-60, "09:00", base)), createdBy: DIRECTOR, active: true,
      folders: harmonizedFolders(),
      buckets: [
        { name: T("Backlog", "bucket"), kind: "open", icon: "circle-dashed", color: "grey" },
        { name: T("ToDo", "bucket"), kind: "open", isDefault: true },
        { name: T("In Bearbeitung", "bucket"), kind: "active" },
        { name: T("Bearbeitung Extern", "bucket"), kind: "waiting" },
        { name: T("Prüfung", "bucket"), kind: "active", review: true, icon: "eye", color: "purple" },
        { name: T("Abgeschlossen", "bucket"), kind: "done" },
      ],
      tasks: [
        { title: T("DFK/NAS einholen"), bucket: 1, color: "default", notes: "", assigneeRole: "lead" },
        { title: T("Baulasten und Kanalplan anfragen"), bucket: 1, color: "default", notes: T("Anfrage an Baurechtsamt und Stadtwerke") },
        { title: T("Bestandsaufnahme"), bucket: 1, color: "default", notes: "" },
        { title: T("Bestandsplan zeichnen"), bucket: 0, color: "default", notes: "" },
        { title: T("Lageplan erstellen"), bucket: 0, color: "default", notes: "", assigneeRole: "lead" },
        { title: T("Vorabsteckung"), bucket: 0, color: "default", notes: "" },
        { title: T("Schnurgerüst einschneiden"), bucket: 0, color: "default", notes: "" },
      ],
      variables: [
        { key: k("gemarkung"), label: T("Gemarkung"), type: "text", value: "", required: true },
        { key: k("flurstueck"), label: T("Flurstück"), type: "text", value: "", required: true },
        { key: k("adresse"), label: T("Objektadresse"), type: "address", value: "" },
        { key: k("auftragswert"), label: T("Auftragswert"), type: "money", value: "" },
        { key: k("abgabe"), label: T("Abgabetermin"), type: "date", value: "" },
      ],
      roles: [
        { key: k("auftraggeber"), label: T("Auftraggeber"), required: true },
        { key: k("architekt"), label: T("Architekt") },
        { key: k("rechnungsempfaenger"), label: T("Rechnungsempfänger") },
        { key: k("behoerde"), label: T("Vermessungsbehörde") },
      ],
      mailDrafts: [
        { to: "f{rollen.auftraggeber.email}", subject: T("Auftragsbestätigung f{projekt.nummer} – f{projekt.name}"), body: T(ORDER_CONFIRMATION) },
        {
          to: "f{rollen.behoerde.email}",
          subject: T("Anfrage Baulasten und Kanalplan – Flst. f{variablen.flurstueck}, f{variablen.gemarkung}"),
          body: T(EASEMENT_REQUEST),
        },
      ],
    },
    {
      id: "tpl-gebaeude", name: T("Gebäudeeinmessung"), description: T("Einmessung nach Fertigstellung, Übernahme ins Kataster"),
      icon: T("home", "icon"), version: 1, createdAt: iso(atDay(-40, "10:00", base)), createdBy: LEAD, active: true,
      folders: lookedUpFolders(folders("01_Eingang,02_Ausgang,03_Messung(Messprotokolle),05_Prüfung(Fortführungsriss),06_Abgabe,07_Bilder,08_Rechnung")),
      buckets: [
        { name: T("Offen", "bucket"), kind: "open", isDefault: true },
        { name: T("Außendienst", "bucket"), kind: "active" },
        { name: T("Beim Amt", "bucket"), kind: "waiting" },
        { name: T("Erledigt", "bucket"), kind: "done" },
      ],
      tasks: [
        { title: T("Gebäude einmessen"), bucket: 0, color: "default", notes: "" },
        { title: T("Fortführungsriss erstellen"), bucket: 0, color: "default", notes: "" },
        { title: T("Übernahme beim Amt beantragen"), bucket: 0, color: "default", notes: "" },
      ],
      variables: [
        { key: k("gemarkung"), label: T("Gemarkung"), type: "text", value: "", required: true },
        { key: k("flurstueck"), label: T("Flurstück"), type: "text", value: "", required: true },
        { key: k("adresse"), label: T("Objektadresse"), type: "address", value: "" },
      ],
      roles: [{ key: k("auftraggeber"), label: T("Auftraggeber"), required: true }],
      mailDrafts: [],
      attachmentRule: { enabled: true, path: "{Eingang}/{Datum} {Betreff}", skipInlineImages: true },
      links: { outlook: "team", sharedMailbox: true, channel: true, notes: "section" },
    },
  ];
}

// ------------------------------------------------------------------ projects

interface ProjectSpec {
  id: string;
  number: string;
  name: string;
  template: "tpl-verm" | "tpl-gebaeude";
  icon: string;
  owner: string;
  members: string[];
  createdDaysAgo: number;
  due: number | null;
  value: string | null;
  gemarkung: string;
  flurstueck: string;
  address: string;
  roles: Record<string, string[]>;
}

const PROJECTS: ProjectSpec[] = [
  { id: "p-berger", number: "26-014", name: "Neubau Einfamilienhaus Berger", template: "tpl-verm", icon: "house", owner: LEAD, members: [TECH, FIELD], createdDaysAgo: 24, due: 9, value: "4850", gemarkung: "Talbach", flurstueck: "1184/3", address: "Am Rebhang 9, 88090 Talbach", roles: { auftraggeber: ["c-berger"], rechnungsempfaenger: ["c-berger"], architekt: ["c-lindner"], behoerde: ["c-amt"] } },
  { id: "p-neumann", number: "26-021", name: "Teilung Grundstück Neumann", template: "tpl-verm", icon: "split", owner: LEAD, members: [OFFICE, DIRECTOR], createdDaysAgo: 16, due: 21, value: "3120", gemarkung: "Oberweiler", flurstueck: "412", address: "Kirchweg 3, 88099 Oberweiler", roles: { auftraggeber: ["c-neumann"], rechnungsempfaenger: ["c-neumann"], behoerde: ["c-amt"] } },
  { id: "p-seewiesen", number: "26-009", name: "Baugebiet Seewiesen, 2. Bauabschnitt", template: "tpl-verm", icon: "trees", owner: TECH, members: [LEAD, FIELD], createdDaysAgo: 48, due: 4, value: "12900", gemarkung: "Talbach", flurstueck: "2301 ff.", address: "Seewiesen, 88090 Talbach", roles: { auftraggeber: ["c-schaefer"], rechnungsempfaenger: ["c-schaefer"], architekt: ["c-lindner"], behoerde: ["c-amt"] } },
  { id: "p-riedle", number: "26-027", name: "Absteckung Maschinenhalle Riedle", template: "tpl-verm", icon: "flag", owner: FIELD, members: [LEAD], createdDaysAgo: 3, due: 30, value: "1980", gemarkung: "Oberweiler", flurstueck: "88/1", address: "Riedlehof 1, 88099 Oberweiler", roles: { auftraggeber: ["c-riedle"], rechnungsempfaenger: ["c-riedle"], behoerde: ["c-amt"] } },
  { id: "p-gemeindehaus", number: "26-018", name: "Gebäudeeinmessung Gemeindehaus Oberweiler", template: "tpl-gebaeude", icon: "church", owner: LEAD, members: [DIRECTOR], createdDaysAgo: 30, due: null, value: null, gemarkung: "Oberweiler", flurstueck: "17", address: "Rathausplatz 2, 88099 Oberweiler", roles: { auftraggeber: ["c-bauer"] } },
  { id: "p-kanal", number: "26-003", name: "Kanalbestand Talbach Nord", template: "tpl-verm", icon: "waves", owner: TECH, members: [LEAD], createdDaysAgo: 70, due: -12, value: "2400", gemarkung: "Talbach", flurstueck: "diverse", address: "Nordring, 88090 Talbach", roles: { auftraggeber: ["c-kraus"], rechnungsempfaenger: ["c-kraus"], behoerde: ["c-amt"] } },
];

// ------------------------------------------------------------------ the builder

interface Ctx {
  s: AppState;
  now: Date;
  /** Demo clock: mails, chat, files, devices and notes. */
  demo: Date;
  /** Working days back on the demo clock → calendar days. */
  wd: (n: number) => number;
  /** Working days on the real clock → calendar days. */
  wdReal: (n: number) => number;
}

function person(s: AppState, id: string): Person {
  return s.people.find((p) => p.id === id)!;
}

function addr(s: AppState, id: string): MailAddress {
  const p = s.people.find((x) => x.id === id);
  if (p) return { name: p.name, email: p.email };
  const c = s.contacts.find((x) => x.id === id)!;
  return { name: c.name, email: c.emails[0] ?? "" };
}

function task(s: AppState, projectId: string, title: string): Task {
  const t = s.tasks.find((x) => x.projectId === projectId && x.title === T(title));
  if (!t) throw new Error(`Beispieldaten: Aufgabe ${title} fehlt in ${projectId}`);
  return t;
}

function bucketOf(s: AppState, projectId: string, index: number): string {
  return s.buckets.filter((b) => b.projectId === projectId).sort((a, b) => a.order - b.order)[index].id;
}

function companyAndPeople(c: Ctx): void {
  const { s } = c;
  const company = T("Vermessungsbüro Albrecht");
  const domain = T(DOMAIN, "local");
  const uk = T("DE", "local") !== "DE";
  s.company = {
    id: "co", name: company, domain, sharedMailboxId: "mb-info", teamName: "drov:anta Zivevuve",
    address: {
      street: T("Lindenstraße 14", "local"), postalCode: T("88090", "local"), city: T("Talbach", "local"), country: uk ? "GB" : "DE",
    },
  };
  for (const p of PEOPLE) {
    const name = T(p.name, "local");
    s.people.push({
      id: p.id, name, initials: initialsOf(name), email: mailOf(name, domain), title: T(p.title, p.titlePrefix),
      phone: T(p.phone, "local"), msRoles: [...p.roles],
    });
  }
  s.me = LEAD;
}

function setupAndDevices(c: Ctx): void {
  const { s, now, demo } = c;
  const uk = T("DE", "local") !== "DE";
  const setup = defaultSetup(s);
  const done = atDay(-120, "17:00", now);
  Object.assign(setup, {
    shareProjectMails: true,
    completedAt: iso(done), completedBy: DIRECTOR,
    consentAt: iso(atDay(-120, "16:40", now)), consentBy: DIRECTOR,
    teamNotebookId: "nb-company",
    createProjects: "members",
    editTemplates: "owners",
    kindLabels: { waiting: T("Wartet extern") },
    numberScheme: "{JJ}-{NNN}",
    folders: lookedUpFolders(folders("01_Eingang,02_Ausgang")),
    region: uk ? { country: "custom", breaks: [{ afterHours: 6, minutes: 20 }] } : { country: "DE" },
    currency: T("EUR", "local"),
    absenceCategories: [],
  });
  s.setup = setup;
  s.personalSetup = {};
  for (const p of PEOPLE) {
    const at = iso(atDay(-p.setupDaysAgo, "09:00", now));
    const shared = p.roles.includes("shared-mailbox-full-access");
    s.personalSetup[p.id] = {
      completedAt: at, oneDriveConfirmed: true,
      mailboxIds: [`mb-${p.id.slice(2)}`, ...(shared ? ["mb-info"] : [])],
      calendarIds: [p.id],
      timeTracking: { on: p.time, at },
      timeClock: { on: p.time, at },
    };
  }
  const library = setup.projectsStorage!.url;
  const companyFolder = s.company.name;
  const win = (user: string) => `C:\\Users\\${user}\\${companyFolder}\\Projekte - Dokumente`;
  const seen = (days: number, clock: string) => iso(atDay(days, clock, demo));
  s.devices = [
    { id: "dev-jonas-pc", userId: LEAD, name: "Arbeitsplatz-PC", platform: "windows", syncs: [{ url: library, localPath: win("jkeller") }], lastSeen: seen(0, "07:58") },
    { id: "dev-jonas-laptop", userId: LEAD, name: "Laptop", platform: "windows", syncs: [], lastSeen: seen(-6, "18:20") },
    { id: "dev-jonas-iphone", userId: LEAD, name: "iPhone", platform: "ios", syncs: [], lastSeen: seen(-1, "19:12") },
    { id: "dev-lea-pc", userId: TECH, name: "Arbeitsplatz-PC", platform: "windows", syncs: [{ url: library, localPath: win("lwinter") }], lastSeen: seen(0, "07:41") },
    { id: "dev-timo-tablet", userId: FIELD, name: "Feldtablet", platform: "android", syncs: [], lastSeen: seen(0, "07:15") },
    { id: "dev-sabine-mac", userId: OFFICE, name: "Büro-PC", platform: "mac", syncs: [{ url: library, localPath: `/Users/sabine/Library/CloudStorage/OneDrive-${companyFolder}/Projekte - Dokumente` }], lastSeen: seen(0, "08:03") },
  ];
}

const CATEGORIES: [string, string][] = [
  ["Rechnung", "preset4"], ["Behörde", "preset7"], ["Termin", "preset1"], ["Wichtig", "preset0"], ["Warten auf Antwort", "preset3"], ["Privat", "preset8"],
];

function mailboxes(c: Ctx): void {
  const { s } = c;
  const categories = () => CATEGORIES.map(([name, color]) => ({ displayName: T(name, "category"), color }));
  for (const p of s.people) {
    const id = `mb-${p.id.slice(2)}`;
    s.mailboxes.push({
      id, kind: "personal", name: p.name, address: p.email, ownerId: p.id, categories: categories(),
      workingHours: { days: [1, 2, 3, 4, 5], start: "08:00", end: "16:30" },
    });
    addMailboxFolders(s, id);
  }
  s.mailboxes.push({ id: "mb-info", kind: "shared", name: s.company.name, address: `info@${s.company.domain}`, categories: categories() });
  addMailboxFolders(s, "mb-info");
}

function contacts(c: Ctx): void {
  const { s, now } = c;
  for (const spec of CONTACTS) {
    const contact: Contact = {
      id: spec.id, name: T(spec.name, "local"), organization: spec.orgByOwnId ? T(spec.org, spec.id) : T(spec.org),
      jobTitle: T(spec.jobTitle), emails: [T(spec.email, "local")], phones: [T(spec.phone, "local")], address: T(spec.address, "local"),
      status: "confirmed", projectIds: [], source: "manual", createdAt: iso(atDay(-90, "09:00", now)),
    };
    if (spec.owner) contact.ownerId = spec.owner;
    s.contacts.push(contact);
  }
}

function projects(c: Ctx): void {
  const { s, now } = c;
  for (const p of PROJECTS) {
    createProject(s, {
      id: p.id, templateId: p.template, name: T(p.name), number: p.number, ownerId: p.owner, memberIds: p.members, icon: T(p.icon, "icon"),
      variables: {
        gemarkung: T(p.gemarkung, "gemarkung"), flurstueck: p.flurstueck, adresse: T(p.address, "local"),
        ...(p.value ? { auftragswert: p.value } : {}),
        ...(p.due !== null && p.template === "tpl-verm" ? { abgabe: dueDay(p.due, now) } : {}),
      },
      roleContacts: p.roles,
      now: atDay(-p.createdDaysAgo, "08:30", now),
    });
  }
  // Only the newest project keeps the drafts its template prepared.
  const dropped = new Set<string>();
  s.mails = s.mails.filter((m) => {
    const keep = !m.templateSource || s.conversations[m.conversationId] === "p-riedle";
    if (!keep) dropped.add(m.conversationId);
    return keep;
  });
  for (const conv of dropped) delete s.conversations[conv];
  placeTasks(c);
}

function placeTasks(c: Ctx): void {
  const { s, now } = c;
  const done = (t: Task, at = atDay(-3, "15:00", now)) => {
    t.bucketId = bucketOf(s, t.projectId, t.projectId === "p-gemeindehaus" ? 3 : 5);
    t.completedAt = iso(at);
  };
  const put = (t: Task, bucket: number, fields: Partial<Task> = {}) => {
    t.bucketId = bucketOf(s, t.projectId, bucket);
    Object.assign(t, fields);
  };
  const byHand = (projectId: string, title: string, bucket: number, fields: Partial<Task> = {}) => {
    const count = s.tasks.length;
    s.tasks.push({
      id: `t-${projectId}-${count}`, projectId, bucketId: bucketOf(s, projectId, bucket), title: T(title), notes: "", assigneeIds: [],
      createdBy: LEAD, createdAt: iso(atDay(-5, "10:00", now)), color: "default", order: 20 + count, checklist: [], ...fields,
    });
    return s.tasks[s.tasks.length - 1];
  };
  const color = (x: TaskColor) => x;

  // 26-014
  const b = "p-berger";
  done(task(s, b, "DFK/NAS einholen"));
  done(task(s, b, "Baulasten und Kanalplan anfragen"));
  const survey = task(s, b, "Bestandsaufnahme");
  done(survey);
  Object.assign(survey, { assigneeIds: [FIELD, TECH], color: color("green") });
  put(task(s, b, "Bestandsplan zeichnen"), 4, {
    assigneeIds: [TECH], due: dueDay(1, now),
    notes: T("Höhen an der Grundstücksgrenze bitte noch gegen die Aufnahme vom Dienstag prüfen."),
  });
  put(task(s, b, "Lageplan erstellen"), 2, {
    assigneeIds: [LEAD], due: dueDay(3, now), color: "blue",
    notes: T("Abstandsflächen nach Landesbauordnung darstellen, Baufenster aus dem Bebauungsplan übernehmen."),
    checklist: [
      { id: "cl1", text: T("Bestandsplan übernehmen"), done: true },
      { id: "cl2", text: T("Baufenster und Baulinien eintragen"), done: true },
      { id: "cl3", text: T("Abstandsflächen berechnen"), done: false },
      { id: "cl4", text: T("Plan an Architektin senden"), done: false },
    ],
  });
  put(task(s, b, "Vorabsteckung"), 1, { due: dueDay(6, now) });
  put(task(s, b, "Schnurgerüst einschneiden"), 0, { assigneeIds: [FIELD, LEAD], due: dueDay(8, now), color: "orange" });

  // 26-021
  const n = "p-neumann";
  done(task(s, n, "DFK/NAS einholen"));
  put(task(s, n, "Baulasten und Kanalplan anfragen"), 3, {
    color: "yellow", externalIds: ["c-vogt"], notes: T("Bauamt Oberweiler hat die Auskunft für Ende der Woche zugesagt."),
  });
  put(task(s, n, "Bestandsaufnahme"), 1, { due: dueDay(2, now) });
  for (const title of ["Bestandsplan zeichnen", "Lageplan erstellen", "Vorabsteckung", "Schnurgerüst einschneiden"]) put(task(s, n, title), 0);
  byHand(n, "Grenztermin mit Eigentümern vereinbaren", 1, { due: dueDay(1, now), color: "red", assigneeIds: [LEAD] });
  byHand(n, "Teilungsantrag beim Amt einreichen", 0, { assigneeIds: [DIRECTOR] });

  // 26-009
  const w = "p-seewiesen";
  for (const title of ["DFK/NAS einholen", "Baulasten und Kanalplan anfragen", "Bestandsaufnahme", "Bestandsplan zeichnen", "Lageplan erstellen", "Vorabsteckung"]) {
    done(task(s, w, title));
  }
  put(task(s, w, "Schnurgerüst einschneiden"), 2, { due: dueDay(0, now), color: "green", assigneeIds: [FIELD] });
  byHand(w, "Rechnung Bauabschnitt 2 stellen", 1, { assigneeIds: [OFFICE], due: dueDay(5, now) });
  const check = byHand(w, "Höhenkontrolle Bodenplatte Haus 4", 1, { assigneeIds: [FIELD, LEAD] });
  done(check);

  // 26-027
  const r = "p-riedle";
  task(s, r, "Baulasten und Kanalplan anfragen").assigneeIds = [FIELD];
  task(s, r, "Bestandsaufnahme").assigneeIds = [FIELD, LEAD];

  // 26-018
  const g = "p-gemeindehaus";
  done(task(s, g, "Gebäude einmessen"));
  done(task(s, g, "Fortführungsriss erstellen"));
  put(task(s, g, "Übernahme beim Amt beantragen"), 2, {
    externalIds: ["c-amt"], notes: T("Antrag mit Fortführungsriss ist raus, Bearbeitungszeit laut Amt rund zwei Wochen."),
  });

  // 26-003: closed twelve days ago.
  for (const t of s.tasks.filter((x) => x.projectId === "p-kanal")) {
    done(t, atDay(-12, "16:00", now));
    t.assigneeIds = t.title === T("Bestandsaufnahme") ? [LEAD, TECH] : [TECH];
  }
}

// ------------------------------------------------------------------ files

function files(c: Ctx): void {
  const { s, demo } = c;
  const day = (d: number) => (d === 0 ? [atDay(0, "08:31", demo), atDay(0, "09:06", demo)] : [atDay(d, "10:12", demo), atDay(d, "14:37", demo)]);
  const put = (rootId: string, d: number, path: string, name: string, mime: string, size: number, content?: import("../state/core/records").FileContent, by?: string) => {
    const [created, modified] = day(d);
    addFile(s, rootId, { path, name, mime, size, content, created, modified, by }, LEAD);
  };
  const P = (title: string) => T(title, "plan");

  const berger = "root:p-berger";
  put(berger, -9, "03_Messung/Messprotokolle", "Messprotokoll Bestandsaufnahme.pdf", MIME.pdf, 412_880, generated("pdf", 101, T("Messprotokoll")), FIELD);
  put(berger, -9, "03_Messung/Bestandsaufnahme", "Punktliste Bestand.csv", MIME.csv, 1_342, { type: "text", text: POINT_LIST }, FIELD);
  put(berger, -9, "03_Messung/Bestandsaufnahme", "Punktwolke Grundstück.las", MIME.las, 184_220_510, generated("points", 102, P("Punktwolke Grundstück")), FIELD);
  put(berger, -6, "04_Planung/Bestandsplan", "Bestandsplan Berger.pdf", MIME.pdf, 1_204_332, generated("plan", 103, P("Bestandsplan")), TECH);
  put(berger, -2, "04_Planung/Lageplan", "Lageplan zum Bauantrag.pdf", MIME.pdf, 1_876_004, generated("plan", 104, P("Lageplan zum Bauantrag")));
  put(berger, -1, "04_Planung/Lageplan", "Lageplan zum Bauantrag.dwg", MIME.dwg, 2_310_552, generated("cad", 105, P("Lageplan zum Bauantrag")));
  put(berger, -20, "04_Planung/Katasterauszüge", "Katasterauszug Flst 1184-3.xml", MIME.xml, 1_118, { type: "text", text: CADASTRAL_XML }, LEAD);
  put(berger, -9, "07_Bilder", "Grundstück Nordansicht.jpg", MIME.jpg, 3_412_114, generated("photo", 106, T("Grundstück Nordansicht")), FIELD);
  put(berger, -9, "07_Bilder", "Grenzstein Südost.jpg", MIME.jpg, 2_988_420, generated("photo", 107, T("Grenzstein Südost")), FIELD);
  put(berger, -9, "07_Bilder", "Zufahrt Am Rebhang.jpg", MIME.jpg, 3_104_860, generated("photo", 108, T("Zufahrt Am Rebhang")), FIELD);
  put(berger, -1, "08_Rechnung/Rechnungsentwurf", "Rechnungsentwurf 26-014.xlsx", MIME.xlsx, 48_212, generated("sheet", 109, T("Rechnungsentwurf 26-014")), OFFICE);
  put(berger, -14, "01_Eingang", "Auftrag unterschrieben.pdf", MIME.pdf, 284_116, generated("doc", 110, T("Auftrag Lageplan")));
  put(berger, -9, "11_Dokumente", "Notizen Ortstermin.txt", MIME.txt, 0, { type: "text", text: T(SITE_NOTES) });
  put(berger, -1, "09_Software/VermCAD/Export", "Absteckung Schnurgerüst.dxf", MIME.dxf, 184_330, generated("cad", 111, P("Absteckung Schnurgerüst")));

  const neumann = "root:p-neumann";
  put(neumann, -12, "04_Planung/Katasterauszüge", "Katasterauszug Flst 412.pdf", MIME.pdf, 322_540, generated("pdf", 121, T("Katasterauszug")));
  put(neumann, -8, "05_Prüfung/Reservierungen", "Punktnummernreservierung.pdf", MIME.pdf, 96_880, generated("doc", 122, T("Punktnummernreservierung")));
  put(neumann, -4, "07_Bilder", "Skizze Teilungsvorschlag.jpg", MIME.jpg, 1_812_300, generated("photo", 123, T("Skizze Teilungsvorschlag")));

  const seewiesen = "root:p-seewiesen";
  put(seewiesen, -5, "06_Abgabe", "Lageplan Seewiesen BA2 final.pdf", MIME.pdf, 2_904_118, generated("plan", 131, P("Lageplan Seewiesen BA2")), TECH);
  put(seewiesen, -3, "03_Messung/Absteckdaten", "Absteckliste Haus 4-6.csv", MIME.csv, 964, { type: "text", text: SETTING_OUT_LIST }, TECH);
  put(seewiesen, -2, "07_Bilder", "Bodenplatte Haus 4.jpg", MIME.jpg, 3_204_990, generated("photo", 132, T("Bodenplatte Haus 4")), FIELD);
  put(seewiesen, -10, "08_Rechnung/Rechnungen", "Abschlagsrechnung 1.xlsx", MIME.xlsx, 41_300, generated("sheet", 133, T("Abschlagsrechnung 1")), OFFICE);

  put("root:p-gemeindehaus", -3, "05_Prüfung/Fortführungsriss", "Fortführungsriss Gemeindehaus.pdf", MIME.pdf, 1_120_776, generated("plan", 141, P("Fortführungsriss")));
  put("root:p-kanal", -14, "06_Abgabe", "Kanalbestandsplan Talbach Nord.pdf", MIME.pdf, 3_880_204, generated("plan", 151, P("Kanalbestandsplan")), TECH);

  // Personal roots: the lead's with files, everybody else's with the label only.
  for (const p of s.people) {
    const root: FileRoot = { id: `root:personal:${p.id}`, kind: "personal", ownerId: p.id, label: T("Meine Dateien") };
    s.fileRoots.push(root);
  }
  const mine = `root:personal:${LEAD}`;
  const [deskAt] = day(-30);
  if (!dropped("Desktop", "folder")) s.files.push({ id: `f-${mine}-${s.files.length}`, rootId: mine, parentId: null, name: T("Desktop", "folder"), kind: "folder", createdAt: iso(deskAt), modifiedAt: iso(deskAt), modifiedBy: LEAD });
  put(mine, -15, "Dokumente", "Angebot Vorlage Lageplan.docx", MIME.docx, 38_402, generated("doc", 161, T("Angebot Lageplan")));
  put(mine, -7, "Dokumente", "Stundenübersicht Oktober.xlsx", MIME.xlsx, 22_180, generated("sheet", 162, T("Stundenübersicht")));
  put(mine, -3, "Dokumente", "Präsentation Bauausschuss.pptx", MIME.pptx, 2_410_008, generated("doc", 163, T("Bauausschuss")));
  put(mine, -40, "Fortbildung", "Seminar GNSS-Referenzdienste.pdf", MIME.pdf, 5_102_340, generated("pdf", 164, T("GNSS-Referenzdienste")));
  put(mine, -40, "Fortbildung", "Teilnahmebescheinigung.pdf", MIME.pdf, 188_004, generated("doc", 165, T("Teilnahmebescheinigung")));
  put(mine, -11, "Bilder", "Messtrupp Frühjahr.jpg", MIME.jpg, 2_740_118, generated("photo", 166, T("Messtrupp")));
  put(mine, 0, "", "Ideen.txt", MIME.txt, 0, { type: "text", text: T(IDEAS) });

  const company = COMPANY_ROOT;
  s.fileRoots.push({ id: company, kind: "company", label: T("Unternehmen") });
  put(company, -60, "Vorlagen", "Briefbogen.docx", MIME.docx, 52_118, generated("doc", 171, T("Briefbogen")), OFFICE);
  put(company, -60, "Vorlagen", "Rechnungsvorlage.xlsx", MIME.xlsx, 31_882, generated("sheet", 172, T("Rechnungsvorlage")), OFFICE);
  put(company, -45, "Vorlagen", "Checkliste Ortstermin.pdf", MIME.pdf, 64_330, generated("doc", 173, T("Checkliste Ortstermin")), DIRECTOR);
  put(company, -45, "Vorlagen", "Anschreiben Auftraggeber.docx", MIME.docx, 2_140, { type: "blob", key: "sample:docx:anschreiben" }, DIRECTOR);
  put(company, -45, "Vorlagen", "Auftragsbestätigung f{projekt.nummer}.docx", MIME.docx, 2_210, { type: "blob", key: "sample:docx:auftragsbestaetigung" }, DIRECTOR);
  put(company, -80, "Geräte", "Kalibrierprotokoll Tachymeter.pdf", MIME.pdf, 140_220, generated("doc", 174, T("Kalibrierprotokoll")), FIELD);
  put(company, -80, "Geräte", "Geräteliste.xlsx", MIME.xlsx, 18_446, generated("sheet", 175, T("Geräteliste")), FIELD);
  put(company, -30, "Verwaltung", "Urlaubsplanung.xlsx", MIME.xlsx, 20_110, generated("sheet", 176, T("Urlaubsplanung")), OFFICE);
  put(company, -25, "Verwaltung", "Gebührenordnung Kataster.pdf", MIME.pdf, 402_990, generated("pdf", 177, T("Gebührenordnung")), OFFICE);
  put(company, -90, "Qualitätsmanagement", "QM-Handbuch.pdf", MIME.pdf, 1_044_870, generated("doc", 178, T("QM-Handbuch")), DIRECTOR);
  put(company, -2, "Scan-Eingang", "Scan Gebührenbescheid.pdf", MIME.pdf, 388_120, generated("pdf", 179, T("Gebührenbescheid")), OFFICE);
  put(company, 0, "Scan-Eingang", "Scan Grenzniederschrift.pdf", MIME.pdf, 512_660, generated("pdf", 180, T("Grenzniederschrift")), OFFICE);
}

function storages(c: Ctx): void {
  const { s, demo } = c;
  for (const p of s.people) setRootStorage(s, `root:personal:${p.id}`, oneDriveStorage(s, p.id));
  setRootStorage(s, COMPANY_ROOT, sharePointLibrary(s, T("Unternehmen")));
  const neumann = s.fileRoots.find((r) => r.id === "root:p-neumann");
  const project = s.projects.find((p) => p.id === "p-neumann")!;
  if (neumann) neumann.localPaths = { "dev-jonas-laptop": `D:\\Projekte\\${project.number} ${project.name}` };
  const intake = s.files.find((f) => f.rootId === COMPANY_ROOT && f.kind === "folder" && f.parentId === null && f.name === T("Scan-Eingang", "folder"));
  const templatesFolder = T("Vorlagen", "folder");
  Object.assign(s.setup!, { intakeFolders: intake ? [intake.id] : [], docTemplatesFolder: templatesFolder });

  const projectsStorage = s.setup!.projectsStorage!;
  const at = (d: number) => iso(atDay(d, "15:20", demo));
  const tree = (spec: string) => lookedUpFolders(folders(spec));
  const file = (path: string, name: string, mime: string, size: number) =>
    dropped(name) ? [] : [{ path: path.split("/").filter(Boolean).map((p) => T(p, "folder")).join("/"), name: T(name), mime, size }];
  const candidate = (id: string, name: string, days: number, by: string, spec: string, list: ReturnType<typeof file>[]) => ({
    id, name: T(name), storage: childStorage(projectsStorage, T(name)), modifiedAt: at(days), modifiedBy: by, folders: tree(spec), files: list.flat(),
  });
  s.folderCandidates = [
    candidate("fc-bauplatz", "26-030 Bauplatz Kapellenweg", -1, DIRECTOR, "01_Eingang,02_Ausgang,04_Planung,11_Dokumente", [
      file("01_Eingang", "Auftrag Kapellenweg.pdf", MIME.pdf, 210_440),
      file("04_Planung", "Lageplan Entwurf.pdf", MIME.pdf, 980_114),
      file("11_Dokumente", "Grundbuchauszug.pdf", MIME.pdf, 144_002),
    ]),
    candidate("fc-grenze", "25-118 Grenzfeststellung Mühlbach", -40, TECH, "01_Eingang,03_Messung,05_Prüfung,07_Bilder", [
      file("07_Bilder", "Grenzpunkt 7.jpg", MIME.jpg, 2_604_880),
      file("05_Prüfung", "Grenzniederschrift.pdf", MIME.pdf, 322_118),
    ]),
    candidate("fc-angebote", "Angebote 2026", -4, OFFICE, "", [
      file("", "Angebot Lageplan Seestraße.docx", MIME.docx, 41_200),
      file("", "Angebot Grenzfeststellung Oberweiler.docx", MIME.docx, 39_880),
    ]),
  ];
}

// ------------------------------------------------------------------ mail

interface MailRow {
  box: "lead" | "shared" | "director";
  dir: "in" | "out";
  from: string;
  to: string[];
  cc?: string[];
  day: number;
  time: string;
  conv: string;
  project?: string;
  read?: boolean;
  done?: boolean;
  flagged?: boolean;
  draft?: boolean;
  inReplyTo?: string;
  subject: string;
  body: string;
  attachments?: [string, string, number, "doc" | "plan" | "photo" | "sheet" | "text", number?][];
}

/** Senders that are no contacts: name and address of the demo's choice. */
const OUTSIDERS: Record<string, MailAddress> = {
  newsletter: { name: "VermessungsPraxis Newsletter", email: "newsletter@vermessungspraxis-verlag.de" },
  familie: { name: "Familie Yilmaz", email: "yilmaz.familie@webpost-demo.de" },
  holzbau: { name: "Holzbau Kern", email: "info@holzbau-kern.de" },
  buchhaltung: { name: "Wohnbau Seetal Buchhaltung", email: "buchhaltung@wohnbau-seetal.de" },
};

const MAILS: MailRow[] = [
  { box: "lead", dir: "in", from: "c-berger", to: [LEAD], day: -14, time: "08:12", conv: "conv-berger-auftrag", project: "p-berger", read: true, done: true,
    subject: "Auftrag Lageplan Am Rebhang 9",
    body: "Sehr geehrter Herr Keller,\n\nanbei wie besprochen der unterschriebene Auftrag für den Lageplan zu unserem Neubau. Die Architektin, Frau Lindner, meldet sich wegen der Planunterlagen direkt bei Ihnen.\n\nWann könnten Sie frühestens für die Bestandsaufnahme vorbeikommen?\n\nViele Grüße\nThomas Berger",
    attachments: [["Auftrag unterschrieben.pdf", MIME.pdf, 284_116, "doc", 201]] },
  { box: "lead", dir: "out", from: LEAD, to: ["c-berger"], day: -14, time: "09:40", conv: "conv-berger-auftrag", project: "p-berger",
    subject: "AW: Auftrag Lageplan Am Rebhang 9",
    body: "Sehr geehrter Herr Berger,\n\nvielen Dank für den Auftrag, er ist bei uns unter der Nummer 26-014 angelegt. Unser Messtrupp kommt am Dienstag nächster Woche gegen 8 Uhr; das Grundstück sollte dafür zugänglich sein.\n\nMit freundlichen Grüßen\nJonas Keller" },
  { box: "lead", dir: "in", from: "c-lindner", to: [LEAD], day: -1, time: "16:05", conv: "conv-lindner-plaene", project: "p-berger", read: true,
    subject: "Planunterlagen EFH Berger",
    body: "Hallo Herr Keller,\n\nanbei Grundriss Erdgeschoss und Ansicht Süd in der aktuellen Fassung. Die Firsthöhe hat sich gegenüber dem Vorentwurf um 30 cm geändert, bitte im Lageplan berücksichtigen.\n\nSchöne Grüße\nCarla Lindner",
    attachments: [["Grundriss EG.pdf", MIME.pdf, 1_402_330, "plan", 202], ["Ansicht Süd.pdf", MIME.pdf, 988_410, "plan", 203]] },
  { box: "lead", dir: "out", from: LEAD, to: ["c-lindner"], day: 0, time: "08:20", conv: "conv-lindner-plaene", project: "p-berger",
    subject: "AW: Planunterlagen EFH Berger",
    body: "Hallo Frau Lindner,\n\ndanke, ist angekommen. Ich arbeite die neue Firsthöhe heute ein. Können wir uns um 13:30 kurz zu den Abstandsflächen an der Westseite abstimmen?\n\nViele Grüße\nJonas Keller" },
  { box: "lead", dir: "in", from: "c-lindner", to: [LEAD], day: 0, time: "09:02", conv: "conv-lindner-plaene", project: "p-berger",
    subject: "AW: AW: Planunterlagen EFH Berger",
    body: "13:30 passt, ich schicke Ihnen den Link. Anbei noch ein Foto der Nachbargarage, die steht näher an der Grenze als im Kataster.\n\nCarla Lindner",
    attachments: [["Nachbargarage.jpg", MIME.jpg, 2_204_118, "photo", 204]] },
  { box: "lead", dir: "in", from: "c-amt", to: [LEAD], day: -12, time: "11:30", conv: "conv-amt-auszug", project: "p-berger", read: true, done: true,
    subject: "Katasterauszug Flurstück 1184/3",
    body: "Sehr geehrter Herr Keller,\n\nwie beantragt erhalten Sie den Auszug aus dem Liegenschaftskataster als NAS-Datei sowie den Gebührenbescheid.\n\nMit freundlichen Grüßen\nFrank Moser\nVermessungsamt",
    attachments: [["Katasterauszug 1184-3.xml", MIME.xml, 1_118, "text"], ["Gebührenbescheid.pdf", MIME.pdf, 96_220, "doc", 205]] },
  { box: "lead", dir: "in", from: "c-neumann", to: [LEAD], day: 0, time: "07:48", conv: "conv-neumann-grenztermin", project: "p-neumann", flagged: true,
    subject: "Grenztermin – welche Tage gehen?",
    body: "Guten Morgen Herr Keller,\n\nmein Sohn und ich könnten beim Grenztermin dabei sein. Wir haben übermorgen ab 14 Uhr oder Freitagvormittag Zeit. Müssen die Nachbarn auch kommen?\n\nFreundliche Grüße\nRenate Neumann" },
  { box: "lead", dir: "in", from: "c-vogt", to: [LEAD], day: -4, time: "10:15", conv: "conv-vogt-baulasten", project: "p-neumann", read: true, done: true,
    subject: "Baulastenauskunft Flst. 412",
    body: "Sehr geehrter Herr Keller,\n\nIhre Anfrage zum Flurstück 412 ist eingegangen. Die Auskunft aus dem Baulastenverzeichnis erhalten Sie bis Ende der Woche.\n\nMit freundlichen Grüßen\nPetra Vogt\nBauamt Oberweiler" },
  { box: "lead", dir: "in", from: "c-schaefer", to: [LEAD, TECH], day: -1, time: "13:22", conv: "conv-schaefer-zeitplan", project: "p-seewiesen",
    subject: "Bauzeitenplan Seewiesen BA 2",
    body: "Hallo zusammen,\n\nanbei der aktualisierte Bauzeitenplan. Die Schnurgerüste für Haus 5 und 6 brauchen wir bis Mittwoch, die Bodenplatte Haus 4 ist betoniert.\n\nBeste Grüße\nMarkus Schäfer\nWohnbau Seetal",
    attachments: [["Bauzeitenplan BA2.xlsx", MIME.xlsx, 58_330, "sheet", 206]] },
  { box: "lead", dir: "in", from: "c-bauer", to: [LEAD], day: -2, time: "15:10", conv: "conv-bauer-fertig", project: "p-gemeindehaus", read: true, done: true,
    subject: "Gemeindehaus fertiggestellt",
    body: "Hallo Herr Keller,\n\ndas Gemeindehaus ist fertig, das Gerüst ist seit gestern weg. Sie können für die Gebäudeeinmessung jederzeit auf die Baustelle.\n\nGruß\nOliver Bauer\nFessler Bau" },
  { box: "lead", dir: "in", from: "c-riedle", to: [LEAD], day: 0, time: "06:55", conv: "conv-riedle-halle",
    subject: "Maschinenhalle – Plan vom Hallenbauer",
    body: "Servus Herr Keller,\n\nder Hallenbauer hat mir den Plan geschickt, ich leite ihn Ihnen weiter. Die Ecke zum Feldweg hin ist markiert, siehe Foto. Der Bagger kommt in drei Wochen.\n\nGruß\nGeorg Riedle",
    attachments: [["Hallenplan.pdf", MIME.pdf, 1_680_220, "plan", 207], ["Ecke Feldweg.jpg", MIME.jpg, 2_880_004, "photo", 208]] },
  { box: "lead", dir: "in", from: "c-ebert", to: [LEAD], day: -1, time: "10:44", conv: "conv-ebert-gutachten",
    subject: "Bodengutachten Seestraße",
    body: "Hallo Jonas,\n\nanbei das Bodengutachten für das Grundstück in der Seestraße, falls ihr dort die Höhen aufnehmt. Der Grundwasserspiegel liegt recht hoch.\n\nGruß\nDaniel",
    attachments: [["Bodengutachten Seestraße.pdf", MIME.pdf, 3_402_118, "doc", 209]] },
  { box: "lead", dir: "in", from: "newsletter", to: [LEAD], day: -2, time: "07:00", conv: "conv-newsletter-praxis", read: true,
    subject: "VermessungsPraxis: Neues zu GNSS und Kataster",
    body: "Die Themen dieser Ausgabe:\n\n– Referenzdienste im Vergleich\n– Digitale Fortführungsrisse: Erfahrungen aus drei Ämtern\n– Seminartermine im Frühjahr\n\nSie erhalten diesen Newsletter, weil Sie ihn abonniert haben." },
  { box: "lead", dir: "in", from: OFFICE, to: [LEAD], day: -1, time: "11:58", conv: "conv-sabine-urlaub",
    subject: "Urlaubsplanung Sommer",
    body: "Hallo Jonas,\n\ntrag bitte bis Ende der Woche deine Urlaubswünsche für den Sommer in die Liste unter Verwaltung ein. Lea und Timo haben schon eingetragen.\n\nDanke und Gruß\nSabine" },
  { box: "lead", dir: "in", from: FIELD, to: [LEAD], day: 0, time: "07:31", conv: "conv-timo-kalibrierung", read: true,
    subject: "Tachymeter zur Kalibrierung",
    body: "Hi Jonas,\n\nder zweite Tachymeter geht morgen zur Kalibrierung und ist erst Anfang nächster Woche zurück. Für das Schnurgerüst Seewiesen nehme ich den GNSS-Rover mit.\n\nTimo" },
  { box: "lead", dir: "in", from: "c-kraus", to: [LEAD], day: -6, time: "09:12", conv: "conv-kraus-abnahme", project: "p-kanal", read: true, done: true,
    subject: "Kanalbestand Nord – Abnahme",
    body: "Sehr geehrter Herr Keller,\n\nwir haben den Kanalbestandsplan geprüft und nehmen ihn so ab. Die Rechnung können Sie an die Stadtwerke, Abteilung Kanalnetz, richten.\n\nMit freundlichen Grüßen\nStefan Kraus" },
  { box: "lead", dir: "out", from: LEAD, to: ["c-amt"], day: -3, time: "14:02", conv: "conv-amt-uebernahme", project: "p-gemeindehaus",
    subject: "Antrag auf Übernahme: Gebäudeeinmessung Gemeindehaus Oberweiler",
    body: "Sehr geehrter Herr Moser,\n\nanbei der Fortführungsriss zur Gebäudeeinmessung des Gemeindehauses Oberweiler, Flurstück 17, mit der Bitte um Übernahme in das Liegenschaftskataster.\n\nMit freundlichen Grüßen\nJonas Keller",
    attachments: [["Fortführungsriss Gemeindehaus.pdf", MIME.pdf, 1_120_776, "plan", 210]] },
  { box: "shared", dir: "in", from: "familie", to: ["info"], day: 0, time: "08:41", conv: "conv-yilmaz-anfrage",
    subject: "Anfrage Lageplan für Anbau",
    body: "Guten Tag,\n\nwir möchten an unser Haus in der Mühlstraße 12 einen Wintergarten anbauen. Das Bauamt sagt, wir brauchen dafür einen Lageplan. Was kostet das ungefähr und wie lange dauert es?\n\nVielen Dank\nFamilie Yilmaz" },
  { box: "shared", dir: "in", from: "holzbau", to: ["info"], day: -1, time: "14:30", conv: "conv-holzbau-anfrage",
    subject: "Angebot Absteckung Carport",
    body: "Hallo,\n\nfür einen Kunden bauen wir einen Carport direkt an der Grundstücksgrenze. Könnten Sie uns ein Angebot für Grenzanzeige und Absteckung machen? Foto der Stelle anbei.\n\nGruß\nHolzbau Kern",
    attachments: [["Carport Stellplatz.jpg", MIME.jpg, 1_904_220, "photo", 211]] },
  { box: "shared", dir: "in", from: "buchhaltung", to: ["info"], day: -2, time: "10:05", conv: "conv-buchhaltung-rechnung", read: true,
    subject: "Rechnung 2026-107 – Bestellnummer",
    body: "Sehr geehrte Damen und Herren,\n\nbitte geben Sie auf Ihren Rechnungen künftig unsere Bestellnummer WS-4471 an. Die Rechnung 2026-107 haben wir trotzdem zur Zahlung angewiesen.\n\nFreundliche Grüße\nBuchhaltung Wohnbau Seetal" },
  { box: "shared", dir: "in", from: "c-schaefer", to: ["info"], day: -1, time: "13:25", conv: "conv-schaefer-zeitplan", project: "p-seewiesen", read: true,
    subject: "WG: Bauzeitenplan Seewiesen BA 2",
    body: "Zur Info auch an die allgemeine Adresse.\n\n---------- Weitergeleitete Nachricht ----------\nHallo zusammen,\n\nanbei der aktualisierte Bauzeitenplan. Die Schnurgerüste für Haus 5 und 6 brauchen wir bis Mittwoch.\n\nMarkus Schäfer" },
  { box: "shared", dir: "in", from: "c-amt", to: ["info"], day: -5, time: "09:00", conv: "conv-amt-bekanntgabe", project: "p-kanal", read: true, done: true,
    subject: "Fortführungsmitteilung Talbach Nord",
    body: "Sehr geehrte Damen und Herren,\n\ndie Fortführung zum Kanalbestand Talbach Nord ist in das Liegenschaftskataster übernommen. Die Bekanntgabe liegt bei.\n\nVermessungsamt Seekreis",
    attachments: [["Fortführungsmitteilung.pdf", MIME.pdf, 144_880, "doc", 212]] },
  { box: "shared", dir: "out", from: "info", to: ["familie"], day: 0, time: "09:10", conv: "conv-yilmaz-anfrage",
    subject: "AW: Anfrage Lageplan für Anbau",
    body: "Guten Tag Familie Yilmaz,\n\nvielen Dank für Ihre Anfrage. Wir melden uns bis morgen mit einem Angebot. Für einen Anbau dieser Größe rechnen Sie mit etwa zwei bis drei Wochen bis zum fertigen Lageplan.\n\nFreundliche Grüße\nSabine Roth" },
  { box: "lead", dir: "out", from: LEAD, to: ["c-neumann"], day: 0, time: "08:05", conv: "conv-neumann-grenztermin", project: "p-neumann", draft: true, read: true, done: true, inReplyTo: "m-7",
    subject: "AW: Grenztermin – welche Tage gehen?",
    body: "Guten Morgen Frau Neumann,\n\nübermorgen um 14 Uhr passt uns gut. Die angrenzenden Eigentümer laden wir schriftlich ein; ob sie kommen, ist ihnen freigestellt.\n\nViele Grüße\nJonas Keller" },
  { box: "director", dir: "in", from: "c-neumann", to: [DIRECTOR], day: 0, time: "07:15", conv: "conv-neumann-grenzstein", project: "p-neumann", read: true,
    subject: "Grenzstein an der Scheune fehlt",
    body: "Sehr geehrter Herr Albrecht,\n\nbeim Aufräumen haben wir gemerkt, dass der Grenzstein an der Scheunenecke nicht mehr da ist. Vermutlich beim Pflastern verschwunden. Können Sie das beim Grenztermin mit ansehen?\n\nFreundliche Grüße\nRenate Neumann" },
];

function mails(c: Ctx): void {
  const { s, demo } = c;
  const boxOf = { lead: "mb-jonas", shared: "mb-info", director: "mb-martin" } as const;
  const party = (id: string): MailAddress => {
    if (id === "info") return { name: s.company.name, email: `info@${s.company.domain}` };
    const outsider = OUTSIDERS[id];
    if (outsider) return { name: T(outsider.name, "local"), email: T(outsider.email, "local") };
    return addr(s, id);
  };
  MAILS.forEach((row, i) => {
    const date = atDay(c.wd(row.day), row.time, demo);
    const mail = makeMail({
      id: `m-${i + 1}`, mailboxId: boxOf[row.box], direction: row.dir, from: party(row.from), to: row.to.map(party),
      subject: T(row.subject), body: T(row.body), date, conversationId: row.conv, read: row.read, done: row.done,
      flagged: row.flagged, draft: row.draft, inReplyTo: row.inReplyTo,
      attachments: (row.attachments ?? []).map(([name, mime, size, kind, seed]) =>
        attachment(name, mime, size, kind === "text" ? { type: "text", text: CADASTRAL_XML } : generated(kind === "doc" ? "doc" : kind, seed ?? 200, T(name.replace(/\.\w+$/, "")))),
      ),
    });
    s.mails.push(mail);
  });
  // Conversations of projects: their incoming mails move to the project folders, attachments are filed.
  const assigned = new Map<string, string>();
  for (const row of MAILS) if (row.project) assigned.set(row.conv, row.project);
  const firstDate = (conv: string) => Math.min(...s.mails.filter((m) => m.conversationId === conv).map((m) => Date.parse(m.date)));
  for (const [conv, projectId] of [...assigned].sort((a, b) => firstDate(a[0]) - firstDate(b[0]))) {
    assignConversation(s, conv, projectId, "drovanta", demo);
  }
  for (const m of [...s.mails].sort((a, b) => a.date.localeCompare(b.date))) {
    if (m.direction === "in" && !m.shared) suggestContact(s, m.from, s.conversations[m.conversationId], m.mailboxId);
  }
  shareMyMails(s, "conv-neumann-grenzstein", DIRECTOR, atDay(0, "07:20", demo));
  const newsletter = T(OUTSIDERS.newsletter.email, "local").toLowerCase();
  s.contacts = s.contacts.filter((x) => !(x.status === "suggested" && x.emails.some((e) => e.toLowerCase() === newsletter)));
}

// ------------------------------------------------------------------ chat

type ChatRow = [channel: string, author: string, day: number, time: string, text: string, reactions?: [string, string[]][], parent?: number];

const CHAT: ChatRow[] = [
  ["p-berger", FIELD, -3, "15:40", "Bestandsaufnahme Am Rebhang ist komplett, Punktwolke und Punktliste liegen in 03_Messung.", [["👍", [LEAD, TECH]]]],
  ["p-berger", TECH, -3, "16:02", "Super, ich fang morgen mit dem Bestandsplan an.", [], 1],
  ["p-berger", LEAD, -1, "16:20", "Frau Lindner hat neue Pläne geschickt, die Firsthöhe ist 30 cm höher.", []],
  ["p-berger", TECH, 0, "07:45", "Bestandsplan ist in der Prüfung, @Jonas schaust du bitte drauf?", []],
  ["p-berger", LEAD, 0, "08:02", "Mach ich nach dem Termin um halb zwei.", []],
  ["p-berger", TECH, 0, "08:10", "Danke!", [["✅", [LEAD]]]],
  ["p-neumann", LEAD, -4, "11:05", "Bauamt meldet sich wegen der Baulasten bis Freitag.", []],
  ["p-neumann", OFFICE, -2, "09:30", "Frau Neumann hat angerufen, sie möchte den Grenztermin möglichst bald.", []],
  ["p-neumann", DIRECTOR, 0, "07:25", "Der Grenzstein an der Scheune fehlt, habe die Mail mit euch geteilt.", []],
  ["p-seewiesen", TECH, -5, "14:10", "Lageplan BA2 ist final und abgegeben.", [["👍", [LEAD, FIELD]]]],
  ["p-seewiesen", FIELD, -2, "12:15", "Bodenplatte Haus 4 kontrolliert, alle Höhen innerhalb 1 cm.", []],
  ["p-seewiesen", LEAD, -2, "12:40", "Top, danke Timo.", [], 11],
  ["p-seewiesen", FIELD, 0, "07:20", "Bin ab 7 auf der Baustelle für die Schnurgerüste 5 und 6.", []],
  ["p-riedle", FIELD, -1, "17:05", "Herr Riedle hat den Hallenplan geschickt, Ortstermin diese Woche?", []],
  ["p-gemeindehaus", LEAD, -3, "14:10", "Antrag auf Übernahme ist beim Amt.", []],
  ["p-kanal", TECH, -6, "09:40", "Stadtwerke haben den Kanalbestand abgenommen 🎉", [["🎉", [LEAD, DIRECTOR]]]],
  ["ch-general", DIRECTOR, -8, "16:30", "Weihnachtsessen ist am letzten Freitag vor den Ferien, bitte bei Sabine zusagen.", [["🎄", [LEAD, TECH, FIELD]]]],
  ["ch-general", OFFICE, -1, "08:15", "Die Kaffeemaschine ist repariert ☕", []],
  ["chat-lea", TECH, -2, "10:12", "Hast du die Höhen von Haus 4 schon eingearbeitet?", []],
  ["chat-lea", LEAD, -2, "10:20", "Ja, liegen im Projektordner.", []],
  ["chat-timo", FIELD, 0, "07:33", "Rover ist geladen, ich fahre los.", []],
  ["chat-aussen", LEAD, -1, "17:30", "Morgen früh kurz Abstimmung wegen Riedle, 7:15 im Büro?", []],
  ["chat-aussen", FIELD, -1, "17:42", "Passt. @Lea bringst du die Absteckdaten mit?", []],
];

function chat(c: Ctx): void {
  const { s, demo } = c;
  const all = s.people.map((p) => p.id);
  s.channels.push(
    { id: "ch-general", kind: "channel", name: T("Allgemein"), memberIds: all },
    { id: "chat-lea", kind: "chat", name: person(s, TECH).name, memberIds: [LEAD, TECH] },
    { id: "chat-timo", kind: "chat", name: person(s, FIELD).name, memberIds: [LEAD, FIELD] },
    { id: "chat-aussen", kind: "chat", name: T("Außendienst", "chat"), memberIds: [LEAD, FIELD, TECH] },
  );
  const channelOf = (id: string) => s.projects.find((p) => p.id === id)?.teamsChannelId || id;
  CHAT.forEach(([channel, author, day, time, text, reactions, parent], i) => {
    const msg: ChatMessage = {
      id: `msg-${i + 1}`, channelId: channelOf(channel), authorId: author, text: T(text), at: iso(atDay(c.wd(day), time, demo)),
      reactions: (reactions ?? []).map(([emoji, userIds]) => ({ emoji, userIds })),
    };
    if (parent) msg.parentId = `msg-${parent}`;
    s.chat.push(msg);
  });
}

// ------------------------------------------------------------------ calendar

function events(c: Ctx): void {
  const { s, now } = c;
  const all = s.people.map((p) => p.id);
  const mondayOffset = -((now.getDay() + 6) % 7) - 14;
  let n = 0;
  const add = (e: Omit<CalendarEvent, "id" | "attendeeIds" | "response"> & Partial<Pick<CalendarEvent, "attendeeIds" | "response">>) => {
    s.events.push({ id: `ev-${++n}`, attendeeIds: [], response: "accepted", ...e });
  };
  for (const p of all) {
    add({
      ownerId: p, title: T("Teambesprechung"), start: iso(atDay(mondayOffset, "08:00", now)), end: iso(atDay(mondayOffset, "08:30", now)),
      attendeeIds: all, location: T("Besprechungsraum"), room: T("Besprechungsraum"), online: false, recurrence: { freq: "weekly", interval: 1 },
    });
  }
  const at = (wd: number, from: string, to: string) => ({ start: iso(atDay(c.wdReal(wd), from, now)), end: iso(atDay(c.wdReal(wd), to, now)) });
  const ext = (id: string) => [addr(s, id)];
  add({ ownerId: LEAD, title: T("Abstimmung Lageplan mit Architektin"), ...at(0, "13:30", "14:15"), projectId: "p-berger", online: true, external: ext("c-lindner"), description: T("Abstandsflächen Westseite und neue Firsthöhe besprechen.") });
  add({ ownerId: LEAD, title: T("Grenztermin Neumann"), ...at(2, "14:00", "15:30"), projectId: "p-neumann", location: T("Kirchweg 3, 88099 Oberweiler", "local"), attendeeIds: [LEAD, FIELD], external: ext("c-neumann"), response: "tentative" });
  add({ ownerId: LEAD, title: T("Vorabsteckung EFH Berger"), ...at(3, "07:30", "10:00"), projectId: "p-berger", location: T("Am Rebhang 9, 88090 Talbach", "local"), attendeeIds: [LEAD, FIELD] });
  add({ ownerId: LEAD, title: T("Ortstermin Hofgut Riedle"), ...at(4, "10:00", "11:00"), projectId: "p-riedle", location: T("Riedlehof 1, 88099 Oberweiler", "local"), attendeeIds: [LEAD, FIELD], external: ext("c-riedle") });
  add({ ownerId: LEAD, title: T("Zahnarzt"), ...at(1, "16:30", "17:30"), description: T("privat") });
  add({ ownerId: LEAD, title: T("Bauausschuss Gemeinde Oberweiler"), ...at(-1, "18:00", "19:30"), location: T("Rathaus Oberweiler") });
  add({ ownerId: LEAD, title: T("Jahresgespräch"), ...at(5, "10:00", "11:00"), attendeeIds: [LEAD, DIRECTOR], location: T("Büro Martin") });
  add({ ownerId: FIELD, title: T("Schnurgerüst Haus 5 und 6"), ...at(1, "07:00", "12:00"), projectId: "p-seewiesen", location: T("Baugebiet Seewiesen, 88090 Talbach", "local"), attendeeIds: [FIELD] });
  add({ ownerId: FIELD, title: T("Tachymeter zur Kalibrierung"), ...at(1, "00:00", "23:59"), allDay: true });
  add({ ownerId: TECH, title: T("Abgabe Seewiesen BA2"), ...at(4, "09:00", "10:00"), projectId: "p-seewiesen", attendeeIds: [TECH, LEAD] });
  add({ ownerId: TECH, title: T("Urlaub"), ...at(6, "00:00", "23:59"), allDay: true, showAs: "oof" });
  add({ ownerId: OFFICE, title: T("Steuerberatung"), ...at(2, "09:00", "10:30"), location: T("Kanzlei Brugger, Marktplatz 2, 88090 Talbach", "local") });
  add({ ownerId: DIRECTOR, title: T("Quartalsgespräch Vermessungsamt"), ...at(3, "11:00", "12:00"), location: T("Landratsamt, Albstraße 3, 88045 Kreisstadt am See", "local") });
}

// ------------------------------------------------------------------ time records

function timeRecords(c: Ctx): void {
  const { s, now } = c;
  let w = 0, a = 0;
  const interval = (userId: string, day: number, from: string, to: string): string => {
    const id = `work-${++w}`;
    s.work.push({ id, userId, start: iso(atDay(day, from, now)), end: iso(atDay(day, to, now)), closedBy: "out" });
    return id;
  };
  const activity = (userId: string, workId: string, day: number, projectId: string, from: string, to: string, taskTitle?: string) => {
    const act: Activity = { id: `act-${++a}`, userId, workIntervalId: workId, projectId, start: iso(atDay(day, from, now)), end: iso(atDay(day, to, now)) };
    if (taskTitle) act.taskId = task(s, projectId, taskTitle).id;
    s.activities.push(act);
  };
  for (let k = 5; k >= 1; k--) {
    const day = c.wdReal(-k);
    const morning = interval(LEAD, day, "07:34", "12:02");
    activity(LEAD, morning, day, "p-berger", "07:45", "10:10", k === 5 ? "Bestandsaufnahme" : "Lageplan erstellen");
    activity(LEAD, morning, day, "p-neumann", "10:20", "11:50", k % 2 === 1 ? "Grenztermin mit Eigentümern vereinbaren" : undefined);
    const afternoon = interval(LEAD, day, "12:41", k === 1 ? "18:12" : "16:48");
    activity(LEAD, afternoon, day, "p-seewiesen", "12:45", "14:30", k === 3 ? "Höhenkontrolle Bodenplatte Haus 4" : undefined);
    activity(LEAD, afternoon, day, "p-berger", "14:40", "16:20", "Lageplan erstellen");
    if (k === 1) activity(LEAD, afternoon, day, "p-gemeindehaus", "16:30", "18:00");
  }
  for (let k = 3; k >= 1; k--) {
    const day = c.wdReal(-k);
    const f = interval(FIELD, day, "07:00", "15:30");
    activity(FIELD, f, day, "p-seewiesen", "07:10", "11:40", "Schnurgerüst einschneiden");
    activity(FIELD, f, day, "p-berger", "12:30", "15:00");
    const t = interval(TECH, day, "08:15", "16:45");
    activity(TECH, t, day, "p-berger", "08:30", "12:00", "Bestandsplan zeichnen");
    activity(TECH, t, day, "p-seewiesen", "13:00", "16:30");
  }
  // Today: open intervals on the real clock.
  const ago = (min: number) => iso(new Date(now.getTime() - min * 60_000));
  const start = now.getTime() - 137 * 60_000;
  s.work.push({ id: "work-today", userId: LEAD, start: ago(137) });
  s.activities.push({
    id: "act-today-1", userId: LEAD, workIntervalId: "work-today", projectId: "p-neumann", taskId: task(s, "p-neumann", "Grenztermin mit Eigentümern vereinbaren").id,
    start: iso(new Date(start + 6 * 60_000)), end: iso(new Date(start + 52 * 60_000)),
  });
  const plan = task(s, "p-berger", "Lageplan erstellen").id;
  s.activities.push({ id: "act-today-2", userId: LEAD, workIntervalId: "work-today", projectId: "p-berger", taskId: plan, start: ago(41) });
  s.timerMemory = { projectId: "p-berger", taskId: plan };
  s.work.push({ id: `work-today-${FIELD}`, userId: FIELD, start: ago(190) });
  s.activities.push({ id: `act-today-${FIELD}`, userId: FIELD, workIntervalId: `work-today-${FIELD}`, projectId: "p-seewiesen", taskId: task(s, "p-seewiesen", "Schnurgerüst einschneiden").id, start: ago(170) });
  s.work.push({ id: `work-today-${TECH}`, userId: TECH, start: ago(150) });
  s.activities.push({ id: `act-today-${TECH}`, userId: TECH, workIntervalId: `work-today-${TECH}`, projectId: "p-berger", taskId: task(s, "p-berger", "Bestandsplan zeichnen").id, start: ago(95) });
}

function billing(c: Ctx): void {
  const { s, now } = c;
  const svc = (id: string, name: string, code: string, billable: boolean, costCenter?: string) => ({
    id, name: T(name, "service"), code, billable, ...(costCenter ? { costCenter: T(costCenter, "costCenter") } : {}),
  });
  s.setup!.billing = {
    serviceTypes: [
      svc("svc-aussen", "Außendienst", "AD", true, "Vermessung"),
      svc("svc-innen", "Innendienst / Planung", "ID", true),
      svc("svc-bespr", "Besprechung", "BS", true),
      svc("svc-fahrt", "Fahrzeit", "FZ", true),
      svc("svc-intern", "Büro intern", "INT", false, "Verwaltung"),
    ],
    rates: [
      { id: "rate-2025", kind: "sell", amount: 88, validFrom: "2025-01-01" },
      { id: "rate-2026", kind: "sell", amount: 92, validFrom: "2026-01-01" },
      { id: "rate-aussen", kind: "sell", amount: 105, validFrom: "2026-01-01", serviceTypeId: "svc-aussen" },
      { id: "rate-fahrt", kind: "sell", amount: 65, validFrom: "2026-01-01", serviceTypeId: "svc-fahrt" },
      { id: "rate-gf", kind: "sell", amount: 135, validFrom: "2026-01-01", role: T("Geschäftsführung, ÖbVI") },
      { id: "rate-kosten", kind: "cost", amount: 52, validFrom: "2026-01-01" },
      { id: "rate-kosten-gf", kind: "cost", amount: 85, validFrom: "2026-01-01", personId: DIRECTOR },
    ],
    costCenters: ["Vermessung", "Gebäude", "Verwaltung"].map((x) => T(x, "costCenter")),
    defaultBillable: true,
  };
  s.setup!.insights = {
    others: "people", viewers: "owners", viewerIds: [OFFICE], allowedAt: iso(atDay(-60, "10:00", now)), allowedBy: DIRECTOR,
    basis: T("Betriebsvereinbarung Arbeitszeiterfassung vom 1. Oktober"),
  };
  const V = T("Vermessung", "costCenter");
  const budgets: Record<string, [unknown, string]> = {
    "p-berger": [{ hours: 330, amount: 31500, positions: [
      { name: T("Vermessung", "budget"), hours: 130, amount: 13650, serviceTypeId: "svc-aussen" },
      { name: T("Pläne", "budget"), hours: 170, amount: 15640, serviceTypeId: "svc-innen" },
      { name: T("Abstimmung", "budget"), hours: 30, amount: 2760, serviceTypeId: "svc-bespr" },
    ] }, V],
    "p-neumann": [{ hours: 60, amount: 5500 }, V],
    "p-seewiesen": [{ hours: 380, amount: 38000 }, V],
    "p-riedle": [{ hours: 120, amount: 12000 }, V],
    "p-gemeindehaus": [{ amount: 4800 }, T("Gebäude", "costCenter")],
    "p-kanal": [{ hours: 170, billable: false }, V],
  };
  for (const p of s.projects) {
    const b = budgets[p.id];
    if (!b) continue;
    p.budget = b[0];
    p.costCenter = b[1];
  }
  const tpl = s.templates.find((t) => t.id === "tpl-verm");
  if (tpl) tpl.budget = { hours: 40, positions: [
    { name: T("Außendienst", "service"), serviceTypeId: "svc-aussen", hours: 24 },
    { name: T("Innendienst / Planung"), serviceTypeId: "svc-innen", hours: 16 },
  ] };
  for (const act of s.activities) {
    if (!act.projectId) continue;
    act.serviceTypeId = act.userId === FIELD ? "svc-aussen" : act.userId === TECH ? "svc-innen"
      : act.projectId === "p-neumann" ? "svc-bespr" : act.projectId === "p-seewiesen" ? "svc-aussen" : "svc-innen";
  }
}

/** Six weeks of generated history before the hand-written days, from one Park–Miller generator (seed 7). */
function history(c: Ctx): void {
  const { s, now } = c;
  const d = parkMiller(7);
  const items: Record<string, [string, string, string?][]> = {
    [LEAD]: [["p-berger", "svc-innen", "Lageplan erstellen"], ["p-neumann", "svc-bespr"], ["p-seewiesen", "svc-aussen"], ["p-gemeindehaus", "svc-innen"], ["p-berger", "svc-aussen", "Bestandsaufnahme"], ["p-kanal", "svc-innen"]],
    [TECH]: [["p-berger", "svc-innen", "Bestandsplan zeichnen"], ["p-seewiesen", "svc-innen"], ["p-kanal", "svc-aussen"], ["p-riedle", "svc-innen"]],
    [FIELD]: [["p-seewiesen", "svc-aussen", "Schnurgerüst einschneiden"], ["p-riedle", "svc-aussen"], ["p-berger", "svc-aussen", "Bestandsaufnahme"], ["p-seewiesen", "svc-fahrt"]],
  };
  const invoice: Record<string, string> = { "p-berger": "RE-2026-104", "p-seewiesen": "RE-2026-107" };
  const billedAt = iso(atDay(c.wdReal(-21), "16:00", now));
  let counter = 0;
  const at = (day: number, minutes: number) => iso(atDay(day, clockText(minutes), now));
  for (const userId of [LEAD, TECH, FIELD]) {
    const part = userId.slice(2);
    for (let k = -40; k <= (userId === LEAD ? -6 : -4); k++) {
      const day = c.wdReal(k);
      if (d() < 0.06) continue;
      const start1 = 450 + Math.floor(d() * 40);
      const end1 = 715 + Math.floor(d() * 30);
      const start2 = end1 + 30 + Math.floor(d() * 15);
      const end2 = start2 + 200 + Math.floor(d() * 90);
      for (const [from, to, closedBy] of [[start1, end1, "pause"], [start2, end2, "out"]] as const) {
        counter++;
        const workId = `work-h-${part}-${counter}`;
        const interval: WorkInterval = { id: workId, userId, start: at(day, from), end: at(day, to), closedBy };
        s.work.push(interval);
        let cursor = from + 5;
        while (cursor < to - 20) {
          const [projectId, serviceTypeId, title] = items[userId][Math.floor(d() * items[userId].length)];
          const length = Math.min(to - cursor - 5, 45 + Math.floor(d() * 120));
          if (length < 15) break;
          counter++;
          const act: Activity = { id: `act-h-${counter}`, userId, workIntervalId: workId, projectId, start: at(day, cursor), end: at(day, cursor + length), serviceTypeId };
          const t = title ? s.tasks.find((x) => x.projectId === projectId && x.title === T(title)) : undefined;
          if (t) act.taskId = t.id;
          if (k < -22 && projectId !== "p-kanal") act.billing = { status: "billed", invoice: invoice[projectId] ?? "RE-2026-109", at: billedAt, by: OFFICE };
          s.activities.push(act);
          cursor += length;
          if (d() < 0.3) cursor += 10;
        }
      }
    }
  }
  // One entry from Outlook, and one the lead deleted there.
  const yesterday = c.wdReal(-1);
  const morning = s.work.find((x) => x.userId === LEAD && x.start === iso(atDay(yesterday, "07:34", now)));
  s.activities.push({
    id: `act-${s.activities.length + 1}`, userId: LEAD, workIntervalId: morning?.id ?? "", projectId: "", start: iso(atDay(yesterday, "11:50", now)),
    end: iso(atDay(yesterday, "12:00", now)), title: T("Telefonat Stadtwerke Kanalnetz"), source: "outlook",
  });
  const gone = s.activities.find((x) => x.userId === LEAD && x.projectId === "p-gemeindehaus" && x.id.startsWith("act-h-") && x.end);
  if (gone) {
    s.activities = s.activities.filter((x) => x !== gone);
    const project = s.projects.find((p) => p.id === "p-gemeindehaus")!;
    s.timeNotices = [{ id: "tn-seed-1", at: iso(atDay(-2, "08:12", now)), kind: "deleted", text: `${T("In Outlook gelöscht: ")}${project.number} ${project.name}`, activity: gone }];
  }
}

// ------------------------------------------------------------------ notes

function notes(c: Ctx): void {
  const { s, demo } = c;
  let blk = 0;
  const b = (type: string, text: string, extra: Partial<PageBlock> = {}): PageBlock => ({ id: `blk-${++blk}`, type, text: T(text), ...extra });
  s.notebooks.push({ id: "nb-jonas", name: T("Notizbuch von Jonas"), scope: "personal", ownerId: LEAD });
  s.notebooks.push({ id: "nb-company", name: s.company.name, scope: "company" });
  s.sections.push(
    { id: "sec-schnell", notebookId: "nb-jonas", name: T("Schnellnotizen"), order: 0 },
    { id: "sec-fortbildung", notebookId: "nb-jonas", name: T("Fortbildung"), order: 1 },
    { id: "sec-orga", notebookId: "nb-company", name: T("Organisation"), order: 0 },
    { id: "sec-messtechnik", notebookId: "nb-company", name: T("Messtechnik"), order: 1 },
  );
  const section = (projectId: string) => s.projects.find((p) => p.id === projectId)?.noteSectionId ?? s.sections.find((x) => s.notebooks.some((n) => n.id === x.notebookId && n.projectId === projectId))?.id ?? "sec-schnell";
  const page = (id: string, sectionId: string, title: string, days: number, by: string, blocks: PageBlock[], icon?: string) => {
    const updated = atDay(days, days === 0 ? "08:10" : "11:20", demo);
    const p: Page = {
      id, sectionId, title: T(title), blocks, createdAt: iso(atDay(days - 2, "09:00", demo)), updatedAt: iso(updated), updatedBy: by, order: s.pages.length,
    };
    if (icon) p.icon = icon;
    s.pages.push(p);
  };
  page("pg-diese-woche", "sec-schnell", "Diese Woche", 0, LEAD, [
    b("todo", "Lageplan Berger an Frau Lindner schicken"),
    b("todo", "Grenztermin Neumann bestätigen", { checked: true }),
    b("todo", "Angebot Familie Yilmaz mit Sabine abstimmen"),
    b("todo", "Urlaubswünsche eintragen"),
    b("callout", "Donnerstag früh: Vorabsteckung Am Rebhang, Rover mitnehmen."),
  ], "calendar-check");
  page("pg-seminar-gnss", "sec-fortbildung", "Seminar GNSS-Referenzdienste", -40, LEAD, [
    b("h2", "Wichtigste Punkte"),
    b("bullet", "Fix-Lösungen nach spätestens 60 Sekunden prüfen, sonst neu initialisieren"),
    b("bullet", "Höhen immer gegen einen Festpunkt kontrollieren"),
    b("bullet", "Abschattung an Gebäuden: lieber Tachymeter"),
    b("quote", "Eine Messung ohne Kontrolle ist keine Messung."),
  ]);
  page("pg-ablauf-neues-projekt", "sec-orga", "Ablauf neues Projekt", -20, DIRECTOR, [
    b("h2", "Beim Auftragseingang"),
    b("number", "Projekt aus der Vorlage anlegen, Nummer vergibt das Programm"),
    b("number", "Auftragsbestätigung aus dem Entwurf schicken"),
    b("number", "Katasterdaten beim Amt anfordern"),
    b("h2", "Vor der Abgabe"),
    b("bullet", "Vier-Augen-Prüfung im Status Prüfung"),
    b("bullet", "Rechnungsentwurf an Sabine"),
    b("toggle", "Checkliste Abgabe", { open: false, children: [b("todo", "Plan signiert"), b("todo", "Fortführungsriss vollständig"), b("todo", "Dateien im Ordner 06_Abgabe")] } as Partial<PageBlock>),
  ], "list-checks");
  page("pg-kalibrierung", "sec-messtechnik", "Kalibrierung und Prüfmittel", -12, FIELD, [
    b("p", "Alle Tachymeter und GNSS-Empfänger werden jährlich kalibriert, die Protokolle liegen im Ordner Geräte."),
    b("divider", ""),
    b("h3", "Nächste Termine"),
    b("bullet", "Tachymeter 2: diese Woche"),
    b("bullet", "Nivellier: im Frühjahr"),
  ]);
  page("pg-ortstermin-berger", section("p-berger"), "Protokoll Ortstermin Am Rebhang", -9, LEAD, [
    b("h2", "Teilnehmer"),
    b("bullet", "Herr Berger, Frau Lindner, Jonas, Timo"),
    b("h2", "Vereinbart"),
    b("todo", "Nachbargarage mit aufnehmen", { checked: true }),
    b("todo", "Höhenbezug an Kanaldeckel Straße", { checked: true }),
    b("todo", "Lageplan bis Monatsende"),
    b("callout", "Zufahrt über den Feldweg, nicht über Am Rebhang parken."),
    b("image", "", { image: generated("plan", 190, T("Skizze Grundstück", "plan")) }),
  ]);
  page("pg-teilungsvarianten", section("p-neumann"), "Teilungsvarianten", -2, LEAD, [
    b("p", "Frau Neumann möchte das Grundstück so teilen, dass die Scheune beim Altbau bleibt."),
    b("bullet", "Variante A: gerade Grenze, 412 m² und 530 m²"),
    b("bullet", "Variante B: Knick an der Scheune, 455 m² und 487 m²"),
    b("p", "Variante B braucht eine Baulast für die Zufahrt."),
  ]);
}

// ------------------------------------------------------------------ texts

const POINT_LIST = `Punkt;Rechtswert;Hochwert;Höhe;Code
1001;32881.214;97104.882;512.34;GR
1002;32888.525;97100.762;512.13;GR
1003;32895.836;97096.642;511.92;GR
1004;32903.147;97092.522;511.71;GR
2001;32884.402;97098.110;512.02;GEB
2002;32891.118;97094.470;511.88;GEB
3001;32886.750;97090.004;511.44;KD`;

const SETTING_OUT_LIST = `Punkt;Rechtswert;Hochwert;Höhe;Bemerkung
H4-1;32410.002;97880.120;498.50;Ecke NW
H4-2;32422.012;97880.118;498.50;Ecke NO
H5-1;32430.004;97880.130;498.65;Ecke NW
H5-2;32442.010;97880.126;498.65;Ecke NO
H6-1;32450.006;97880.140;498.80;Ecke NW`;

const CADASTRAL_XML = `<?xml version="1.0" encoding="UTF-8"?>
<AX_Bestandsdatenauszug>
  <AX_Flurstueck gml:id="DEBWL0010000abcd">
    <gemarkung>Talbach</gemarkung>
    <flurstuecksnummer>1184/3</flurstuecksnummer>
    <amtlicheFlaeche>642</amtlicheFlaeche>
    <lage>Am Rebhang 9</lage>
  </AX_Flurstueck>
</AX_Bestandsdatenauszug>`;

const SITE_NOTES = `Ortstermin Am Rebhang 9
- Grenzsteine 1001 bis 1004 gefunden, 1003 leicht schief
- Nachbargarage steht ca. 40 cm näher an der Grenze als im Kataster
- Höhenbezug: Kanaldeckel vor Haus 7`;

const IDEAS = `Ideen
- Vorlage für Gebäudeeinmessung um Fotoordner ergänzen
- Punktwolken künftig im Ordner 10_Export ablegen
- Checkliste Ortstermin aufs Tablet`;

// ------------------------------------------------------------------ entry points

function build(now: Date): AppState {
  const s = emptyState();
  const demo = demoNow(now);
  const c: Ctx = { s, now, demo, wd: (n) => workdayOffset(n, demo), wdReal: (n) => workdayOffset(n, now) };
  companyAndPeople(c);
  s.templates = templates(now);
  setupAndDevices(c);
  mailboxes(c);
  contacts(c);
  projects(c);
  files(c);
  storages(c);
  mails(c);
  chat(c);
  events(c);
  timeRecords(c);
  billing(c);
  history(c);
  notes(c);
  cutSyncLog(s);
  s.signedIn = true;
  return s;
}

/** The standard set with its folder candidates left as candidates. */
export function seed(flavor: Flavor = "standard", lang: Lang = contentLang().currentLang(), now: Date = new Date()): AppState {
  const link = contentLang();
  let map: SampleTextMap | null = null;
  const found = link.sampleMap(flavor, lang);
  if (found === "not loaded yet") {
    // Never mix languages: without its map the set is built in German.
    flavor = "standard";
    lang = "de";
  } else if (found !== "none") {
    map = found;
  }
  const state = link.withLang(lang, () => withSampleMap(map, () => build(now)));
  if (flavor !== "standard") state.demoFlavor = flavor;
  if (lang !== "de") state.demoLang = lang;
  return state;
}

/** The standard set as the program installs it: folder candidates become folder-only projects. */
export function seedForApp(flavor: Flavor = "standard", lang?: Lang, now?: Date): AppState {
  const state = seed(flavor, lang, now);
  projectsFromAllCandidates(state);
  return state;
}
