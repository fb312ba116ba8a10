// The standard demo set: a surveying office with five staff, six projects,
// three project folders not yet taken over, mail, chat, calendar, time
// records with a generated history, note pages and file trees, all dated
// relative to today. Every text goes through `sampleText`, so that the text
// maps turn the same data into the general flavour or into English.
import { COMPANY_ROOT } from "../state/domain/files/fileTree";
import { projectsFromAllCandidates } from "../state/domain/projects/folderProjects";
import { createProject } from "../state/domain/projects/projectCreate";
import type {
  AppState, Contact, FileRoot, FolderTemplate, MsRole,
  ProjectTemplate, Task, TaskColor,
} from "../state/core/records";
import { emptyState } from "../state/core/records";
import { runSliced } from "../state/core/snapshot";
import { nextTask } from "../state/core/backgroundPause";
import { defaultSetup } from "../state/domain/setup/setup";
import { childStorage, oneDriveStorage, sharePointLibrary } from "../state/domain/files/storage";
import { setRootStorage } from "../state/domain/files/storagePlaces";
import {
  atDay, contentLang, demoNow, dropped, dueDay, iso, sampleText as T, withSampleMap, workdayOffset,
  type SampleTextMap,
} from "./demoKit";
import type { Lang } from "../shell/i18n";
import { bucketOf, CADASTRAL_XML, DIRECTOR, FIELD, LEAD, OFFICE, task, TECH, type Ctx } from "./seedContext";
import { chat, mails } from "./seedMail";
import { billing, events, history, notes, timeRecords } from "./seedRecords";
import {
  addFile, addMailboxFolders, cutSyncLog, folders, generated, lookedUpFolders, MIME,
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
  const steps = buildSteps(now);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** The builder's steps, in their fixed order, with a pause possible after each. */
function* buildSteps(now: Date): Generator<void, AppState> {
  const s = emptyState();
  const demo = demoNow(now);
  const c: Ctx = { s, now, demo, wd: (n) => workdayOffset(n, demo), wdReal: (n) => workdayOffset(n, now) };
  companyAndPeople(c);
  s.templates = templates(now);
  setupAndDevices(c);
  mailboxes(c);
  contacts(c);
  yield;
  projects(c);
  yield;
  files(c);
  storages(c);
  yield;
  mails(c);
  yield;
  chat(c);
  events(c);
  yield;
  timeRecords(c);
  billing(c);
  yield;
  history(c);
  yield;
  notes(c);
  cutSyncLog(s);
  s.signedIn = true;
  return s;
}

/** The flavour, language and text map a build uses: German standard while the asked map is still loading. */
function buildContext(flavor: Flavor, lang: Lang): { flavor: Flavor; lang: Lang; map: SampleTextMap | null } {
  const found = contentLang().sampleMap(flavor, lang);
  // Never mix languages: without its map the set is built in German.
  if (found === "not loaded yet") return { flavor: "standard", lang: "de", map: null };
  return { flavor, lang, map: found === "none" ? null : found };
}

function marked(state: AppState, flavor: Flavor, lang: Lang): AppState {
  if (flavor !== "standard") state.demoFlavor = flavor;
  if (lang !== "de") state.demoLang = lang;
  return state;
}

/** The standard set with its folder candidates left as candidates. */
export function seed(flavor: Flavor = "standard", lang: Lang = contentLang().currentLang(), now: Date = new Date()): AppState {
  const ctx = buildContext(flavor, lang);
  return marked(contentLang().withLang(ctx.lang, () => withSampleMap(ctx.map, () => build(now))), ctx.flavor, ctx.lang);
}

/**
 * The same set as `seed`, as a generator that pauses between the builder's steps, so that a
 * build inside a start (the large set grows from it) can be sliced; each step runs with the
 * language and text map of the build.
 */
export function* seedSteps(flavor: Flavor = "standard", lang: Lang = contentLang().currentLang(), now: Date = new Date()): Generator<void, AppState> {
  const ctx = buildContext(flavor, lang);
  const steps = buildSteps(now);
  for (;;) {
    const step = contentLang().withLang(ctx.lang, () => withSampleMap(ctx.map, () => steps.next()));
    if (step.done) return marked(step.value, ctx.flavor, ctx.lang);
    yield;
  }
}

/** The standard set as the program installs it: folder candidates become folder-only projects. */
export function seedForApp(flavor: Flavor = "standard", lang?: Lang, now?: Date): AppState {
  const state = seed(flavor, lang, now);
  projectsFromAllCandidates(state);
  return state;
}

/** `seedForApp` built in slices of a few milliseconds, for a first start that waits for it: in one go it held the page for 70 ms. */
export async function seedForAppSliced(flavor: Flavor = "standard", lang?: Lang, now?: Date, pause: () => Promise<void> = nextTask): Promise<AppState> {
  const state = await runSliced(seedSteps(flavor, lang, now), pause, 8);
  await pause();
  projectsFromAllCandidates(state);
  return state;
}
