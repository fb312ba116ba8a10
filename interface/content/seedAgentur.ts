// The agency demo set: a design agency with six people, six projects, one
// pitch folder not yet taken over, mail, chat, calendar and six weeks of time
// records. Hand-written in German (the British client writes in English)
// and built without a text map.
import { suggestContact } from "../state/domain/contacts/contacts";
import { COMPANY_ROOT } from "../state/domain/files/fileTree";
import { childStorage, oneDriveStorage, sharePointLibrary } from "../state/domain/files/storage";
import { setRootStorage } from "../state/domain/files/storagePlaces";
import { assignConversation } from "../state/domain/mail/mailFolders";
import { projectsFromAllCandidates } from "../state/domain/projects/folderProjects";
import { createProject } from "../state/domain/projects/projectCreate";
import { defaultSetup } from "../state/domain/setup/setup";
import type { Activity, AppState, CalendarEvent, ChatMessage, Contact, MailAddress, MsRole, Task } from "../state/core/records";
import { emptyState } from "../state/core/records";
import { atDay, clockText, contentLang, demoNow, dueDay, iso, parkMiller, workdayOffset } from "./demoKit";
import { addFile, addMailboxFolders, attachment, cutSyncLog, folders, generated, makeMail, MIME } from "./seedParts";

const DOMAIN = "nordlicht-kommunikation.de";
const LEAD = "u-nina", ART = "u-felix", ACCOUNT = "u-mara", COPY = "u-paul", MOTION = "u-kim", DIRECTOR = "u-henrik";

const PEOPLE: [id: string, name: string, title: string, roles: MsRole[], time: boolean][] = [
  [LEAD, "Nina Lorenz", "Agentur-Lead, Creative Direction", ["team-owner", "shared-mailbox-full-access", "shared-mailbox-send-as"], true],
  [ART, "Felix Brandt", "Art Direction", ["team-member"], true],
  [ACCOUNT, "Mara Stein", "Kundenberatung", ["team-member", "shared-mailbox-full-access", "shared-mailbox-send-as"], false],
  [COPY, "Paul Weber", "Text & Konzept (Teilzeit)", ["team-member"], false],
  [MOTION, "Kim Ostrowski", "Freelancer Motion Design", ["team-member"], false],
  [DIRECTOR, "Henrik Sommer", "Geschäftsführung", ["global-admin", "team-owner", "exchange-admin", "shared-mailbox-full-access"], false],
];

const CONTACTS: Omit<Contact, "status" | "source" | "projectIds" | "createdAt">[] = [
  { id: "c-hofmann", name: "Andrea Hofmann", jobTitle: "Marketingleitung", organization: "Molkerei Alpenweide eG", emails: ["a.hofmann@alpenweide-molkerei.de"], phones: ["08321 66 40-12"], address: "Talstraße 4, 87509 Bergried" },
  { id: "c-wagner", name: "Ralf Wagner", jobTitle: "Produktion", organization: "Druckerei Wagner & Söhne", emails: ["produktion@druckerei-wagner.de"], phones: ["040 22 81 90-30"], address: "Druckerweg 9, 20537 Seebrück" },
  { id: "c-yildiz", name: "Selin Yıldız", jobTitle: "Fotografin", organization: "Studio Yıldız", emails: ["hallo@studio-yildiz.de"], phones: ["0176 330 41 22"] },
  { id: "c-kuehn", name: "Jana Kühn", jobTitle: "Online-Marketing", organization: "Seewind Reisen GmbH", emails: ["j.kuehn@seewind-reisen.de"], phones: ["040 41 19 77-0"], address: "Kaistraße 12, 20457 Seebrück" },
  { id: "c-clarke", name: "Emily Clarke", jobTitle: "Head of Brand", organization: "Harbour Roast Coffee Ltd", emails: ["emily.clarke@harbourroast.co.uk"], phones: ["+44 20 7946 0321"], address: "18 Wharf Road, London N1 7GR, United Kingdom" },
  { id: "c-maier", name: "Brigitte Maier", jobTitle: "Inhaberin", organization: "Bäckerei Maier", emails: ["info@baeckerei-maier.de"], phones: ["040 55 62 18"], address: "Lindenplatz 3, 20535 Seebrück" },
  { id: "c-gerber", name: "Urs Gerber", jobTitle: "Geschäftsführer", organization: "Gerber Holzwerk AG", emails: ["u.gerber@gerber-holzwerk.ch"], phones: ["+41 41 780 22 10"], address: "Sägereistrasse 7, 6300 Zug, Schweiz" },
  { id: "c-lang", name: "Tobias Lang", jobTitle: "Illustration", emails: ["tobias@lang-illustration.de"], phones: ["0151 20 44 81 19"], ownerId: LEAD },
];

/** The agency's two project templates (also the agency preset's). */
export function templates(now: Date, s: AppState): void {
  s.templates.push(
    {
      id: "tpl-kampagne", name: "Kampagne", description: "Print, Social und Funk – vom Briefing bis zur Abrechnung", icon: "megaphone", iconColor: "pink",
      version: 4, createdAt: iso(atDay(-200, "10:00", now)), createdBy: LEAD, active: true,
      folders: folders("Briefing(Kunde,Intern),Assets(Fotos,Logos,Schriften),Entwürfe(Motion),Final(Print,Digital),Rechnung"),
      buckets: [
        { name: "Briefing", kind: "open", isDefault: true, icon: "inbox" },
        { name: "Konzept", kind: "active", icon: "lightbulb", color: "yellow" },
        { name: "Freigabe Kunde", kind: "waiting", icon: "hourglass", color: "orange" },
        { name: "Umsetzung", kind: "active", icon: "pen-tool", color: "blue" },
        { name: "In Produktion", kind: "active", actionable: false, icon: "package", color: "brown" },
        { name: "Freigegeben", kind: "done", icon: "badge-check" },
        { name: "Abgerechnet", kind: "done", icon: "archive", color: "grey" },
        { name: "Verworfen", kind: "canceled" },
      ],
      tasks: [
        { title: "Briefing aufnehmen", bucket: 0, color: "default", notes: "", assigneeRole: "lead" },
        { title: "Moodboard", bucket: 0, color: "default", notes: "", assigneeRole: "artdirection" },
        { title: "Konzept präsentieren", bucket: 0, color: "default", notes: "", assigneeRole: "lead" },
        { title: "Reinzeichnung", bucket: 0, color: "default", notes: "", assigneeRole: "artdirection" },
        { title: "Druckdaten an Produktion", bucket: 0, color: "default", notes: "", assigneeRole: "produktion" },
      ],
      variables: [
        { key: "marke", label: "Marke", type: "text", value: "" },
        { key: "budget", label: "Budget", type: "money", value: "", required: true },
        { key: "kampagnenstart", label: "Kampagnenstart", type: "date", value: "" },
        { key: "kanaele", label: "Kanäle", type: "text", value: "Print, Social" },
      ],
      roles: [
        { key: "kunde", label: "Kunde", required: true },
        { key: "artdirection", label: "Art Direction", kind: "person" },
        { key: "freelancer", label: "Freelancer", kind: "person" },
        { key: "fotografie", label: "Fotografie" },
        { key: "produktion", label: "Produktion" },
      ],
      mailDrafts: [{
        to: "f{rollen.kunde.email}", subject: "Briefing-Bestätigung f{projekt.name}",
        body: "Hallo,\n\nvielen Dank für das Briefing. Wir haben alles für f{variablen.marke} aufgenommen und starten wie besprochen mit dem Konzept; der Kampagnenstart am f{variablen.kampagnenstart} steht.\n\nViele Grüße\nf{ich.name}",
      }],
      attachmentRule: { enabled: true, path: "Briefing/Kunde/{Datum} {Absender}", skipInlineImages: true, emptyFolders: false },
      links: { outlook: "team", sharedMailbox: false, channel: true, notes: "none" },
      budget: { hours: 120 },
    },
    {
      id: "tpl-social", name: "Social-Media-Betreuung", description: "Monatliche Betreuung mit Redaktionsplan", icon: "heart", iconColor: "purple",
      version: 2, createdAt: iso(atDay(-150, "10:00", now)), createdBy: COPY, active: true,
      folders: folders("Redaktionsplan,Assets,Posts,Reporting"),
      buckets: [
        { name: "Ideen", kind: "open", actionable: false, icon: "lightbulb", color: "grey" },
        { name: "Geplant", kind: "open", isDefault: true, icon: "calendar-days" },
        { name: "In Produktion", kind: "active" },
        { name: "Beim Kunden", kind: "waiting", icon: "send", color: "orange" },
        { name: "Live", kind: "done", icon: "rocket", color: "green" },
      ],
      tasks: [
        { title: "Redaktionsplan Monat", bucket: 1, color: "default", notes: "" },
        { title: "Reporting Vormonat", bucket: 1, color: "default", notes: "" },
      ],
      variables: [
        { key: "kanaele", label: "Kanäle", type: "text", value: "Instagram" },
        { key: "posts", label: "Posts pro Woche", type: "number", value: "3" },
      ],
      roles: [{ key: "kunde", label: "Kunde", required: true }],
      mailDrafts: [],
      links: { outlook: "owner", sharedMailbox: false, channel: false, notes: "none" },
    },
  );
}

function companySetup(s: AppState, now: Date, demo: Date): void {
  const setup = defaultSetup(s);
  Object.assign(setup, {
    shareProjectMails: true,
    completedAt: iso(atDay(-300, "16:00", now)), completedBy: DIRECTOR, consentAt: iso(atDay(-300, "15:40", now)), consentBy: DIRECTOR,
    numberScheme: "NL-{JJJJ}-{NNN}", modules: { notes: false }, folders: folders("Briefing,Entwürfe,Final"), inboxPattern: "Briefing",
    behavior: { "std.task-from-mail.complete-mail": { enabled: false }, "pref.mail.counts-as-open": { enabled: false }, "pref.inbox.hide-assigned": { enabled: false } },
    region: { country: "none" }, currency: "EUR", absenceCategories: ["Auszeit"],
    contactSuggestions: { enabled: true, excludeDomains: ["newsletter.typewerk.de", "mailing.designmagazin.de"] },
    attachmentRule: { enabled: false, path: "Briefing/{Datum} {Absender}", skipInlineImages: true },
    links: { outlook: "owner", sharedMailbox: true, channel: true, notes: "none" },
    createProjects: "selected", createProjectsIds: [LEAD, ACCOUNT], editTemplates: "selected", editTemplatesIds: [LEAD],
    workflow: [
      { name: "Neu", kind: "open", isDefault: true, icon: "inbox" },
      { name: "In Arbeit", kind: "active" },
      { name: "Beim Kunden", kind: "waiting", icon: "send", color: "orange" },
      { name: "Fertig", kind: "done" },
    ],
    kindLabels: { waiting: "Beim Kunden", done: "Fertig" },
    billing: {
      serviceTypes: [
        { id: "svc-konzept", name: "Konzeption", code: "KO", billable: true },
        { id: "svc-gestaltung", name: "Gestaltung", code: "GE", billable: true, costCenter: "Kampagnen" },
        { id: "svc-text", name: "Text", code: "TX", billable: true },
        { id: "svc-pm", name: "Projektmanagement", code: "PM", billable: true },
        { id: "svc-intern", name: "Agentur intern", code: "INT", billable: false, costCenter: "Intern" },
      ],
      rates: [
        { id: "rate-2026", kind: "sell", amount: 115, validFrom: "2026-01-01" },
        { id: "rate-konzept", kind: "sell", amount: 145, validFrom: "2026-01-01", serviceTypeId: "svc-konzept" },
        { id: "rate-kosten", kind: "cost", amount: 58, validFrom: "2026-01-01" },
      ],
      costCenters: ["Kampagnen", "Digital", "Intern"],
      defaultBillable: true,
    },
  });
  s.setup = setup;
  s.personalSetup = {};
  const done = iso(atDay(-280, "10:00", now));
  for (const [id, , , roles, time] of PEOPLE) {
    s.personalSetup[id] = {
      completedAt: done, oneDriveConfirmed: true, mailboxIds: [`mb-${id.slice(2)}`, ...(roles.includes("shared-mailbox-full-access") ? ["mb-hallo"] : [])],
      calendarIds: id === ACCOUNT ? [id, LEAD] : [id], timeTracking: { on: time, at: done }, timeClock: { on: time, at: done },
    };
  }
  Object.assign(s.personalSetup[LEAD], { weekHours: 32, workDays: [1, 2, 3, 4], timeCalendar: false });
  Object.assign(s.personalSetup[COPY], { weekHours: 20, workDays: [2, 3, 4] });
  s.personalSetup[ACCOUNT].behavior = { "std.task-from-mail.complete-mail": { enabled: true }, "pref.mail.counts-as-open": { enabled: true }, "pref.inbox.hide-assigned": { enabled: true } };
  const url = setup.projectsStorage!.url;
  const mac = (user: string) => `/Users/${user}/Library/CloudStorage/OneDrive-${s.company.name}/Projekte - Dokumente`;
  const seen = (d: number, clock: string) => iso(atDay(d, clock, demo));
  s.devices = [
    { id: "dev-nina-macbook", userId: LEAD, name: "MacBook Pro", platform: "mac", syncs: [{ url, localPath: mac("nina") }], lastSeen: seen(0, "08:52") },
    { id: "dev-nina-iphone", userId: LEAD, name: "iPhone", platform: "ios", syncs: [], lastSeen: seen(0, "07:30") },
    { id: "dev-felix-imac", userId: ART, name: "iMac Studio", platform: "mac", syncs: [{ url, localPath: mac("felix") }], lastSeen: seen(0, "09:05") },
    { id: "dev-mara-surface", userId: ACCOUNT, name: "Surface Laptop", platform: "windows", syncs: [], lastSeen: seen(-1, "17:40") },
    { id: "dev-kim-macbook", userId: MOTION, name: "MacBook (privat)", platform: "mac", syncs: [], lastSeen: seen(-2, "22:10") },
  ];
}

interface Ctx { s: AppState; now: Date; demo: Date; wd: (n: number) => number; wdReal: (n: number) => number }

const task = (s: AppState, projectId: string, title: string): Task => s.tasks.find((t) => t.projectId === projectId && t.title === title)!;
const bucketAt = (s: AppState, projectId: string, i: number) => s.buckets.filter((b) => b.projectId === projectId).sort((a, b) => a.order - b.order)[i].id;

function projects(c: Ctx): void {
  const { s, now } = c;
  const make = (id: string, number: string, name: string, template: string | null, icon: string, owner: string, members: string[], days: number, variables: Record<string, string>, roleContacts: Record<string, string[]>, rolePeople: Record<string, string[]> = {}, links?: AppState["projects"][number]["links"]) =>
    createProject(s, { id, number, name, templateId: template, icon, ownerId: owner, memberIds: members, variables, roleContacts, rolePeople, links, now: atDay(-days, "10:30", now) });
  make("p-alpenweide", "NL-2026-041", "Herbstkampagne Alpenweide", "tpl-kampagne", "megaphone", LEAD, [ART, COPY, MOTION, ACCOUNT], 34,
    { marke: "Alpenweide", budget: "48000", kampagnenstart: dueDay(18, now), kanaele: "Plakat, Social, Funk" },
    { kunde: ["c-hofmann"], fotografie: ["c-yildiz"], produktion: ["c-wagner"] }, { artdirection: [ART], freelancer: [MOTION] });
  make("p-seewind", "NL-2026-038", "Website-Relaunch Seewind Reisen", "tpl-kampagne", "plane", ACCOUNT, [LEAD, ART], 52,
    { marke: "Seewind Reisen", budget: "22000", kampagnenstart: dueDay(40, now), kanaele: "Web" }, { kunde: ["c-kuehn"] }, { artdirection: [ART] });
  make("p-harbour", "NL-2026-040", "Brand Refresh Harbour Roast", "tpl-kampagne", "coffee", LEAD, [ART, COPY], 12,
    { marke: "Harbour Roast", budget: "35000", kampagnenstart: dueDay(60, now), kanaele: "Verpackung, Social" }, { kunde: ["c-clarke"] }, { artdirection: [ART] });
  make("p-maier", "NL-2026-044", "Social Media Bäckerei Maier", "tpl-social", "heart", COPY, [LEAD], 6,
    { kanaele: "Instagram, Facebook", posts: "3" }, { kunde: ["c-maier"] });
  make("p-gerber", "NL-2026-029", "Messestand Gerber Holzwerk", "tpl-kampagne", "box", ART, [LEAD], 90,
    { marke: "Gerber Holzwerk", budget: "16000", kampagnenstart: dueDay(-30, now), kanaele: "Messe" }, { kunde: ["c-gerber"], produktion: ["c-wagner"] }, { artdirection: [ART] });
  make("p-website", "", "Eigene Website", null, "globe", LEAD, [ART, DIRECTOR], 20, {}, {}, {}, { outlook: "none", sharedMailbox: false, channel: false, notes: "none" });

  // No template draft remains.
  const drafts = new Set(s.mails.filter((m) => m.templateSource).map((m) => m.conversationId));
  s.mails = s.mails.filter((m) => !m.templateSource);
  for (const conv of drafts) delete s.conversations[conv];

  const doneAt = iso(atDay(-4, "17:00", now));
  const put = (t: Task, bucket: number, fields: Partial<Task> = {}) => {
    t.bucketId = bucketAt(s, t.projectId, bucket);
    const b = s.buckets.find((x) => x.id === t.bucketId)!;
    if (b.kind === "done" || b.kind === "canceled") t.completedAt = doneAt;
    Object.assign(t, fields);
  };
  const byHand = (projectId: string, title: string, bucket: number, fields: Partial<Task> = {}) => {
    const n = s.tasks.length;
    s.tasks.push({ id: `t-${projectId}-${n}`, projectId, bucketId: "", title, notes: "", assigneeIds: [], createdBy: LEAD, createdAt: iso(atDay(-6, "11:00", now)), color: "default", order: 20 + n, checklist: [] });
    put(s.tasks[s.tasks.length - 1], bucket, fields);
  };
  const a = "p-alpenweide";
  put(task(s, a, "Briefing aufnehmen"), 5);
  put(task(s, a, "Moodboard"), 5);
  put(task(s, a, "Konzept präsentieren"), 2, { due: dueDay(2, now) });
  put(task(s, a, "Reinzeichnung"), 3, { color: "blue", checklist: [
    { id: "cl1", text: "Plakat 18/1", done: true }, { id: "cl2", text: "Anzeige 1/1", done: false }, { id: "cl3", text: "Social 4:5 und 9:16", done: false },
  ] });
  put(task(s, a, "Druckdaten an Produktion"), 4, { externalIds: ["c-wagner"], notes: "PDF/X-4, 3 mm Beschnitt, Proof vor Druckfreigabe." });
  byHand(a, "Funkspot texten", 3, { assigneeIds: [COPY], due: dueDay(5, now) });
  byHand(a, "Mediaplan abstimmen", 0, { assigneeIds: [ACCOUNT] });
  byHand(a, "Social-Formate ableiten", 1, { assigneeIds: [ART, MOTION] });
  byHand(a, "Claim-Variante „Frisch vom Berg“", 7, { assigneeIds: [COPY], notes: "Vom Kunden verworfen, zu nah am Wettbewerb." });
  const w = "p-seewind";
  put(task(s, w, "Briefing aufnehmen"), 5);
  put(task(s, w, "Moodboard"), 5);
  put(task(s, w, "Konzept präsentieren"), 2);
  put(task(s, w, "Reinzeichnung"), 2, { notes: "Startseite und Reiseseite liegen zur Freigabe bei Frau Kühn." });
  put(task(s, w, "Druckdaten an Produktion"), 7, { notes: "Entfällt, reines Webprojekt." });
  const h = "p-harbour";
  put(task(s, h, "Briefing aufnehmen"), 5);
  put(task(s, h, "Moodboard"), 1, { notes: "Emily prefers the warmer palette; keep the harbour crane as a motif." });
  byHand(h, "Packaging mock-ups", 1, { assigneeIds: [ART], notes: "Three sizes: 250 g, 500 g, 1 kg. UK labelling rules apply." });
  const m = "p-maier";
  put(task(s, m, "Redaktionsplan Monat"), 2, { assigneeIds: [COPY] });
  put(task(s, m, "Reporting Vormonat"), 4, { assigneeIds: [COPY] });
  byHand(m, "Story-Vorlagen", 3, { assigneeIds: [LEAD] });
  byHand(m, "Reel aus der Backstube", 0);
  byHand(m, "Post Wochenangebot", 1, { assigneeIds: [COPY], due: dueDay(2, now) });
  const g = "p-gerber";
  for (const t of s.tasks.filter((x) => x.projectId === g)) put(t, 6, { completedAt: iso(atDay(-25, "16:00", now)) });
  task(s, g, "Druckdaten an Produktion").completedAt = doneAt;
  const o = "p-website";
  byHand(o, "Case Studies schreiben", 1, { assigneeIds: [LEAD] });
  byHand(o, "Impressum aktualisieren", 0);
  byHand(o, "Texte zur Freigabe an Henrik", 2, { assigneeIds: [DIRECTOR] });
  byHand(o, "Domain umziehen", 3, { assigneeIds: [ART] });

  const budgets: Record<string, [unknown, string]> = {
    "p-alpenweide": [{ hours: 400, amount: 48000, positions: [
      { name: "Konzeption", hours: 80, amount: 11600, serviceTypeId: "svc-konzept" },
      { name: "Gestaltung und Reinzeichnung", hours: 260, amount: 29900, serviceTypeId: "svc-gestaltung" },
      { name: "Text", hours: 60, amount: 6500, serviceTypeId: "svc-text" },
    ] }, "Kampagnen"],
    "p-seewind": [{ hours: 180, amount: 22000 }, "Digital"],
    "p-harbour": [{ hours: 300, amount: 35000 }, "Kampagnen"],
    "p-maier": [{ hours: 24, amount: 2400 }, "Digital"],
    "p-gerber": [{ hours: 150, amount: 16000 }, "Kampagnen"],
    "p-website": [{ hours: 60, billable: false }, "Intern"],
  };
  for (const p of s.projects) if (budgets[p.id]) [p.budget, p.costCenter] = budgets[p.id];
}

function files(c: Ctx): void {
  const { s, demo, now } = c;
  const put = (rootId: string, d: number, path: string, name: string, mime: string, size: number, content?: import("../state/core/records").FileContent, by = LEAD) => {
    const created = atDay(d, d === 0 ? "09:10" : "10:40", demo);
    const modified = atDay(d, d === 0 ? "09:10" : "16:15", demo);
    addFile(s, rootId, { path, name, mime, size, content, created, modified, by }, LEAD);
  };
  const r = (id: string) => `root:${id}`;
  put(r("p-alpenweide"), -30, "Briefing/Kunde", "Briefing Herbstkampagne.pdf", MIME.pdf, 620_114, generated("doc", 401, "Briefing Herbstkampagne"));
  put(r("p-alpenweide"), -29, "Assets/Logos", "Alpenweide Logo.svg", MIME.svg, 1_204, { type: "text", text: LOGO_SVG });
  put(r("p-alpenweide"), -20, "Assets/Fotos", "Almwiese Morgenlicht.jpg", MIME.jpg, 6_402_880, generated("photo", 402, "Almwiese"), ART);
  put(r("p-alpenweide"), -12, "Entwürfe", "Moodboard Herbst.pdf", MIME.pdf, 8_804_002, generated("pdf", 403, "Moodboard Herbst"), ART);
  put(r("p-alpenweide"), -6, "Entwürfe", "Plakat Entwurf V3.pdf", MIME.pdf, 12_440_118, generated("plan", 404, "Plakat 18/1"), ART);
  put(r("p-alpenweide"), -3, "Entwürfe/Motion", "Animatic Social.mp4", MIME.mp4, 48_220_114, undefined, MOTION);
  put(r("p-alpenweide"), -2, "Final/Print", "Plakat 18-1 Reinzeichnung.pdf", MIME.pdf, 22_418_004, generated("plan", 405, "Plakat 18/1 final"), ART);
  put(r("p-alpenweide"), -5, "Briefing/Intern", "Funkspot Skript.docx", MIME.docx, 28_402, generated("doc", 406, "Funkspot"), COPY);
  put(r("p-alpenweide"), -8, "Rechnung", "Kalkulation Herbstkampagne.xlsx", MIME.xlsx, 44_330, generated("sheet", 407, "Kalkulation"), ACCOUNT);
  put(r("p-harbour"), -11, "Briefing/Kunde", "Brand Guidelines 2021.pdf", MIME.pdf, 14_020_442, generated("doc", 411, "Brand Guidelines"));
  put(r("p-harbour"), -7, "Entwürfe", "Moodboard Harbour Roast.pdf", MIME.pdf, 9_118_004, generated("pdf", 412, "Moodboard"), ART);
  put(r("p-harbour"), -4, "Entwürfe", "Verpackung Skizzen.jpg", MIME.jpg, 3_402_110, generated("photo", 413, "Verpackung"), ART);
  put(r("p-harbour"), -2, "Assets/Schriften", "Fonts Lizenz.pdf", MIME.pdf, 88_402, generated("doc", 414, "Lizenz"));
  put(r("p-seewind"), -40, "Briefing/Kunde", "Sitemap Seewind.pdf", MIME.pdf, 240_118, generated("doc", 421, "Sitemap"), ACCOUNT);
  put(r("p-seewind"), -9, "Entwürfe", "Startseite Entwurf.png", MIME.png, 2_804_332, generated("photo", 422, "Startseite"), ART);
  put(r("p-maier"), -5, "Posts", "Brötchen Story.jpg", MIME.jpg, 2_118_440, generated("photo", 431, "Brötchen"), COPY);
  put(r("p-maier"), -4, "Redaktionsplan", "Redaktionsplan Oktober.xlsx", MIME.xlsx, 19_882, generated("sheet", 432, "Redaktionsplan"), COPY);
  put(r("p-gerber"), -60, "Final/Print", "Messewand 6x3 m.pdf", MIME.pdf, 18_440_220, generated("plan", 441, "Messewand"), ART);
  put(r("p-gerber"), -25, "Rechnung", "Rechnung RE-2026-118.pdf", MIME.pdf, 96_004, generated("doc", 442, "Rechnung RE-2026-118"), DIRECTOR);
  put(r("p-website"), -15, "", "Sitemap.txt", MIME.txt, 0, { type: "text", text: "Start\nLeistungen\n  Kampagnen\n  Social Media\nArbeiten\nAgentur\nKontakt\nImpressum" });

  for (const [id] of PEOPLE) s.fileRoots.push({ id: `root:personal:${id}`, kind: "personal", ownerId: id, label: "Meine Dateien" });
  const mine = `root:personal:${LEAD}`;
  put(mine, -14, "Inspiration", "Plakatwand Bahnhof.jpg", MIME.jpg, 2_880_110, generated("photo", 451, "Inspiration"));
  put(mine, -60, "", "Portfolio Nina Lorenz.pdf", MIME.pdf, 24_004_882, generated("pdf", 452, "Portfolio"));
  put(mine, 0, "", "Ideen.txt", MIME.txt, 0, { type: "text", text: "Ideen\n- Case Study Alpenweide mit Making-of\n- Agentur-Newsletter im Frühjahr\n- Kooperation mit Studio Yıldız" });
  s.fileRoots.push({ id: COMPANY_ROOT, kind: "company", label: "Unternehmen" });
  put(COMPANY_ROOT, -100, "Vorlagen", "Angebotsvorlage.docx", MIME.docx, 48_220, generated("doc", 461, "Angebot"), DIRECTOR);
  put(COMPANY_ROOT, -100, "Vorlagen", "Präsentation Master.pptx", MIME.pptx, 5_604_118, undefined, ART);
  put(COMPANY_ROOT, -90, "Vorlagen", "Briefing f{projekt.name}.docx", MIME.docx, 1_980, { type: "blob", key: "sample:docx:briefing" });
  put(COMPANY_ROOT, -200, "Brand", "Nordlicht Logo.svg", MIME.svg, 980, { type: "text", text: AGENCY_SVG }, ART);
  put(COMPANY_ROOT, -40, "Verwaltung", "Stundensätze 2026.xlsx", MIME.xlsx, 14_220, generated("sheet", 462, "Stundensätze"), DIRECTOR);
  put(COMPANY_ROOT, -20, "Verwaltung", "Freelancer Übersicht.xlsx", MIME.xlsx, 16_002, generated("sheet", 463, "Freelancer"), ACCOUNT);
  for (const f of s.files) if (f.kind === "folder") f.createdAt = f.modifiedAt = iso(atDay(-30, "10:00", demo));
  s.setup!.docTemplatesFolder = "Vorlagen";
  for (const [id] of PEOPLE) setRootStorage(s, `root:personal:${id}`, oneDriveStorage(s, id));
  setRootStorage(s, COMPANY_ROOT, sharePointLibrary(s, s.company.name));
  const name = "Pitch Bergbahnen Winter";
  s.folderCandidates = [{
    id: "fc-pitch", name, storage: childStorage(s.setup!.projectsStorage!, name), modifiedAt: iso(atDay(-2, "18:10", demo)), modifiedBy: DIRECTOR,
    folders: folders("Briefing,Ideen"),
    files: [
      { path: "Briefing", name: "Ausschreibung Wintersaison.pdf", mime: MIME.pdf, size: 1_402_118 },
      { path: "Ideen", name: "Scribble Gondel.jpg", mime: MIME.jpg, size: 1_880_402 },
    ],
  }];
  void now;
}

type Row = { box: string; dir: "in" | "out"; from: string; to: string[]; day: number; time: string; conv: string; project?: string; read?: boolean; done?: boolean; flagged?: boolean; draft?: boolean; inReplyTo?: string; subject: string; body: string; att?: [string, string, number, ("doc" | "photo" | "plan" | null), number?][] };

const OUTSIDE: Record<string, MailAddress> = {
  bergbahn: { name: "Lea Ferstl, Marketing Bergbahnen Talblick", email: "marketing@bergbahnen-talblick.de" },
  typewerk: { name: "Typewerk Newsletter", email: "news@newsletter.typewerk.de" },
  studio: { name: "Lumen Studio Copenhagen", email: "hello@lumenstudio.dk" },
  seewindbuch: { name: "Seewind Reisen Buchhaltung", email: "buchhaltung@seewind-reisen.de" },
};

const MAILS: Row[] = [
  { box: LEAD, dir: "in", from: "c-hofmann", to: [LEAD], day: -24, time: "09:14", conv: "conv-hofmann-briefing", project: "p-alpenweide", read: true, done: true,
    subject: "Briefing Herbstkampagne und Logos", body: "Liebe Frau Lorenz,\n\nwie versprochen das Briefing für die Herbstkampagne und unser Logopaket. Wichtig ist uns: regional, ehrlich, keine Kuh mit Glocke.\n\nHerzliche Grüße\nAndrea Hofmann",
    att: [["Briefing Herbstkampagne.pdf", MIME.pdf, 620_114, "doc", 501], ["Logopaket Alpenweide.zip", MIME.zip, 12_004_330, null]] },
  { box: LEAD, dir: "out", from: LEAD, to: ["c-hofmann"], day: -24, time: "11:02", conv: "conv-hofmann-briefing", project: "p-alpenweide",
    subject: "AW: Briefing Herbstkampagne und Logos", body: "Liebe Frau Hofmann,\n\ndanke, alles angekommen. Wir melden uns in zwei Wochen mit ersten Konzeptrichtungen – ohne Glocke, versprochen.\n\nBeste Grüße\nNina Lorenz" },
  { box: LEAD, dir: "in", from: "c-hofmann", to: [LEAD], day: -1, time: "15:20", conv: "conv-hofmann-feedback", project: "p-alpenweide", flagged: true,
    subject: "Feedback Konzept – bis Freitag?", body: "Liebe Frau Lorenz,\n\nRichtung B gefällt uns sehr. Können Sie uns bis Freitag eine überarbeitete Fassung mit dem neuen Claim schicken? Die Geschäftsführung möchte am Montag entscheiden.\n\nViele Grüße\nAndrea Hofmann" },
  { box: LEAD, dir: "in", from: "c-wagner", to: [LEAD, ART], day: 0, time: "08:40", conv: "conv-wagner-proof", project: "p-alpenweide",
    subject: "Proof Plakat 18/1 zur Freigabe", body: "Hallo zusammen,\n\nanbei der Proof für das Großflächenplakat. Bitte bis morgen 12 Uhr freigeben, dann halten wir den Drucktermin.\n\nGruß\nRalf Wagner",
    att: [["Proof Plakat 18-1.pdf", MIME.pdf, 8_204_118, "plan", 502]] },
  { box: LEAD, dir: "in", from: MOTION, to: [LEAD], day: -3, time: "22:05", conv: "conv-kim-animatic", project: "p-alpenweide", read: true,
    subject: "Animatic ist hochgeladen", body: "Hi Nina,\n\ndas Animatic für die Social-Spots liegt im Projektordner unter Entwürfe/Motion. Musik ist noch Platzhalter.\n\nKim" },
  { box: LEAD, dir: "in", from: "c-clarke", to: [LEAD], day: -2, time: "16:45", conv: "conv-clarke-moodboard", project: "p-harbour", flagged: true,
    subject: "Moodboard feedback", body: "Hi Nina,\n\nThanks for the moodboard – the team loved the warmer direction. Could we see the harbour crane a little more prominently? Photo of our roastery attached for reference.\n\nBest,\nEmily",
    att: [["Roastery.jpg", MIME.jpg, 3_112_004, "photo", 503]] },
  { box: LEAD, dir: "out", from: LEAD, to: ["c-clarke"], day: -1, time: "09:30", conv: "conv-clarke-moodboard", project: "p-harbour",
    subject: "RE: Moodboard feedback", body: "Hi Emily,\n\nGreat to hear! We'll bring the crane forward and send an updated board with first packaging sketches next week.\n\nBest wishes\nNina" },
  { box: LEAD, dir: "in", from: "c-kuehn", to: [LEAD, ACCOUNT], day: -4, time: "10:10", conv: "conv-kuehn-freigabe", project: "p-seewind", read: true, done: true,
    subject: "Freigabe dauert eine Woche", body: "Hallo Frau Lorenz, hallo Frau Stein,\n\nunsere Geschäftsführung ist im Urlaub, die Freigabe der Startseite dauert daher etwa eine Woche. Ich melde mich.\n\nViele Grüße\nJana Kühn" },
  { box: LEAD, dir: "in", from: "c-maier", to: [LEAD], day: -1, time: "06:12", conv: "conv-maier-fotos",
    subject: "Fotos aus der Backstube", body: "Guten Morgen,\n\nhier zwei Handyfotos von heute früh, vielleicht taugen die für eine Story.\n\nBrigitte Maier",
    att: [["Backstube 1.jpg", MIME.jpg, 2_402_118, "photo", 504], ["Backstube 2.jpg", MIME.jpg, 2_301_880, "photo", 505]] },
  { box: LEAD, dir: "in", from: "bergbahn", to: [LEAD], day: -2, time: "11:30", conv: "conv-bergbahn-pitch",
    subject: "Einladung zum Pitch Wintersaison", body: "Sehr geehrte Frau Lorenz,\n\nwir laden Sie ein, sich an unserem Pitch für die Kommunikation der Wintersaison zu beteiligen. Die Ausschreibung liegt bei; Abgabe ist in vier Wochen.\n\nMit freundlichen Grüßen\nLea Ferstl",
    att: [["Ausschreibung Wintersaison.pdf", MIME.pdf, 1_402_118, "doc", 506]] },
  { box: LEAD, dir: "in", from: "typewerk", to: [LEAD], day: -3, time: "07:00", conv: "conv-typewerk-news", read: true,
    subject: "Typewerk: neue Schriften im Herbst", body: "Neu im Katalog: drei Grotesk-Familien, eine Serifenlose für Verpackung und 20 % auf Webfont-Lizenzen bis Monatsende." },
  { box: LEAD, dir: "in", from: DIRECTOR, to: [LEAD], day: 0, time: "08:05", conv: "conv-henrik-agenturtreffen", read: true,
    subject: "Agenturtreffen", body: "Hi Nina,\n\nfürs Agenturtreffen in zwei Wochen: Kannst du 20 Minuten zur Herbstkampagne vorbereiten? Der Rest ist Planung fürs nächste Jahr.\n\nHenrik" },
  { box: "hallo", dir: "in", from: "c-lang", to: ["hallo"], day: -5, time: "14:20", conv: "conv-lang-angebot",
    subject: "Illustrationen – Angebot und Mappe", body: "Hallo Nordlicht-Team,\n\nich bin Illustrator hier in Seebrück und würde gern mit euch arbeiten. Meine Mappe hängt an, Tagessätze auf Anfrage.\n\nViele Grüße\nTobias Lang",
    att: [["Mappe Tobias Lang.pdf", MIME.pdf, 9_880_220, "doc", 507]] },
  { box: "hallo", dir: "in", from: "studio", to: ["hallo"], day: -2, time: "13:05", conv: "conv-lumen-partnership",
    subject: "Partnership request", body: "Hello Nordlicht team,\n\nWe are a small motion studio in Copenhagen looking for agency partners in Germany. Would you be open to a short call next month?\n\nKind regards\nLumen Studio" },
  { box: "hallo", dir: "in", from: "seewindbuch", to: ["hallo"], day: -1, time: "10:40", conv: "conv-seewind-bestellnummer", project: "p-seewind", read: true,
    subject: "Bestellnummer für Ihre Rechnung", body: "Guten Tag,\n\nbitte nennen Sie uns für die Abschlagsrechnung die Bestellnummer aus unserem Auftrag, sonst können wir nicht buchen.\n\nBuchhaltung Seewind Reisen" },
  { box: LEAD, dir: "out", from: LEAD, to: ["c-hofmann"], day: 0, time: "08:30", conv: "conv-hofmann-feedback", project: "p-alpenweide", draft: true, read: true, done: true, inReplyTo: "m-3",
    subject: "AW: Feedback Konzept – bis Freitag?", body: "Liebe Frau Hofmann,\n\ndanke für das schnelle Feedback. Die überarbeitete Fassung von Richtung B mit dem neuen Claim kommt bis Freitagmittag.\n\nBeste Grüße\nNina Lorenz" },
];

function mails(c: Ctx): void {
  const { s, demo } = c;
  const party = (id: string): MailAddress => {
    if (id === "hallo") return { name: s.company.name, email: `hallo@${s.company.domain}` };
    if (OUTSIDE[id]) return OUTSIDE[id];
    const p = s.people.find((x) => x.id === id);
    if (p) return { name: p.name, email: p.email };
    const k = s.contacts.find((x) => x.id === id)!;
    return { name: k.name, email: k.emails[0] };
  };
  MAILS.forEach((row, i) => {
    s.mails.push(makeMail({
      id: `m-${i + 1}`, mailboxId: row.box === "hallo" ? "mb-hallo" : `mb-${row.box.slice(2)}`, direction: row.dir, from: party(row.from), to: row.to.map(party),
      subject: row.subject, body: row.body, date: atDay(c.wd(row.day), row.time, demo), conversationId: row.conv, read: row.read, done: row.done,
      flagged: row.flagged, draft: row.draft, inReplyTo: row.inReplyTo,
      attachments: (row.att ?? []).map(([name, mime, size, kind, seed]) => attachment(name, mime, size, kind ? generated(kind, seed ?? 500, name.replace(/\.\w+$/, "")) : undefined)),
    }));
  });
  const assigned = [...new Map(MAILS.filter((r) => r.project).map((r) => [r.conv, r.project!]))];
  for (const [conv, projectId] of assigned) assignConversation(s, conv, projectId, "drovanta", demo);
  for (const f of s.mailFolders) {
    const p = f.kind === "project" ? s.projects.find((x) => x.id === f.projectId) : undefined;
    if (p) f.name = p.number ? `${p.name} (${p.number})` : p.name;
  }
  for (const m of s.mails) if (m.direction === "in" && !m.shared) suggestContact(s, m.from, s.conversations[m.conversationId], m.mailboxId);
  s.contacts = s.contacts.filter((x) => !(x.status === "suggested" && x.emails.includes(OUTSIDE.typewerk.email)));
}

const CHAT: [string, string, number, string, string, [string, string[]][]?, number?][] = [
  ["p-alpenweide", ART, -3, "16:10", "Plakat V3 liegt in Entwürfe, Richtung B mit neuem Claim.", [["🙌", [LEAD, COPY]]]],
  ["p-alpenweide", LEAD, -3, "16:25", "Sieht stark aus! Schick ich morgen an Frau Hofmann.", [], 1],
  ["p-alpenweide", MOTION, -2, "22:10", "Animatic ist oben, @Felix schaust du auf die Typo?", []],
  ["p-alpenweide", ACCOUNT, 0, "08:45", "Proof von Wagner ist da, Freigabe bis morgen 12 Uhr.", []],
  ["p-harbour", LEAD, -2, "17:00", "Emily loves the warmer direction ☕", [["☕", [ART, COPY]]]],
  ["p-harbour", ART, -1, "10:15", "Kran kommt nach vorn, Skizzen für die Packungen bis Mittwoch.", []],
  ["p-seewind", ACCOUNT, -4, "10:30", "Freigabe der Startseite dauert eine Woche, GF ist im Urlaub.", []],
  ["p-gerber", DIRECTOR, -25, "16:20", "Rechnung Messestand ist raus 🎉", [["🎉", [ART, LEAD]]]],
  ["ch-general", DIRECTOR, -1, "09:00", "Freitag gibt's Frühstück in der Küche, Bäckerei Maier liefert.", [["👍", [LEAD, ART, COPY]]]],
  ["chat-felix", ART, 0, "09:10", "Hast du kurz fünf Minuten für das Plakat?", []],
  ["chat-motion", MOTION, -1, "18:30", "Fotos von Selin sind im Ordner, ich schneide heute Abend.", []],
];

function chat(c: Ctx): void {
  const { s, demo } = c;
  s.channels.push(
    { id: "ch-general", kind: "channel", name: "Allgemein", memberIds: PEOPLE.map(([id]) => id) },
    { id: "chat-felix", kind: "chat", name: "Felix Brandt", memberIds: [LEAD, ART] },
    { id: "chat-motion", kind: "chat", name: "Motion & Foto", memberIds: [LEAD, ART, MOTION] },
  );
  const channelOf = (id: string) => s.projects.find((p) => p.id === id)?.teamsChannelId || id;
  CHAT.forEach(([channel, author, day, time, text, reactions, parent], i) => {
    const m: ChatMessage = { id: `msg-${i + 1}`, channelId: channelOf(channel), authorId: author, text, at: iso(atDay(c.wd(day), time, demo)), reactions: (reactions ?? []).map(([emoji, userIds]) => ({ emoji, userIds })) };
    if (parent) m.parentId = `msg-${parent}`;
    s.chat.push(m);
  });
}

function events(c: Ctx): void {
  const { s, now } = c;
  let n = 0;
  const add = (e: Omit<CalendarEvent, "id" | "attendeeIds" | "response"> & Partial<CalendarEvent>) => s.events.push({ id: `ev-${++n}`, attendeeIds: [], response: "accepted", ...e });
  const staff = [LEAD, ART, ACCOUNT, COPY, DIRECTOR];
  const monday = -((now.getDay() + 6) % 7) - 21;
  for (const p of staff) add({ ownerId: p, title: "Kreativrunde", start: iso(atDay(monday, "10:00", now)), end: iso(atDay(monday, "11:00", now)), attendeeIds: staff, location: "Küche", recurrence: { freq: "weekly", interval: 1 } });
  const at = (wd: number, from: string, to: string) => ({ start: iso(atDay(c.wdReal(wd), from, now)), end: iso(atDay(c.wdReal(wd), to, now)) });
  const allDay = (wd: number) => ({ start: iso(atDay(c.wdReal(wd), "00:00", now)), end: iso(atDay(c.wdReal(wd) + 1, "00:00", now)), allDay: true });
  const ext = (id: string) => { const k = s.contacts.find((x) => x.id === id)!; return [{ name: k.name, email: k.emails[0] }]; };
  add({ ownerId: LEAD, title: "Konzeptpräsentation Alpenweide", ...at(1, "14:00", "15:30"), projectId: "p-alpenweide", attendeeIds: [LEAD, ACCOUNT], external: ext("c-hofmann"), location: "Molkerei Alpenweide, Bergried" });
  add({ ownerId: LEAD, title: "Call Harbour Roast", ...at(0, "16:00", "16:45"), projectId: "p-harbour", online: true, external: ext("c-clarke"), description: "15:00 London time" });
  add({ ownerId: ART, title: "Fotoshooting Almwiese", ...allDay(2), projectId: "p-alpenweide", showAs: "elsewhere" });
  add({ ownerId: LEAD, title: "Abendkurs Siebdruck", ...at(0, "18:30", "19:30"), description: "privat", showAs: "free" });
  add({ ownerId: ART, title: "Druckabnahme bei Wagner", ...at(3, "08:00", "09:00"), projectId: "p-alpenweide", location: "Druckerei Wagner & Söhne" });
  add({ ownerId: ACCOUNT, title: "Statuscall Seewind", ...at(1, "11:00", "11:30"), projectId: "p-seewind", online: true, external: ext("c-kuehn") });
  add({ ownerId: COPY, title: "Lesebühne", ...at(2, "19:00", "21:00"), showAs: "free" });
  add({ ownerId: ART, title: "Brückentag", ...allDay(-2), showAs: "free", categories: ["Auszeit"] });
  add({ ownerId: LEAD, title: "Urlaub", ...allDay(12), showAs: "free" });
  add({ ownerId: DIRECTOR, title: "Agenturtreffen", ...at(8, "15:00", "18:00"), attendeeIds: PEOPLE.map(([id]) => id), location: "Studio" });
}

function time(c: Ctx): void {
  const { s, now } = c;
  const d = parkMiller(11);
  const plan: [string, number[], number, [string, string, string?][]][] = [
    [LEAD, [1, 2, 3, 4], 585, [["p-alpenweide", "svc-konzept", "Konzept präsentieren"], ["p-harbour", "svc-konzept", "Moodboard"], ["p-alpenweide", "svc-pm"], ["p-maier", "svc-gestaltung", "Story-Vorlagen"], ["p-website", "svc-intern", "Case Studies schreiben"], ["p-gerber", "svc-gestaltung"]]],
    [ART, [1, 2, 3, 4, 5], 510, [["p-alpenweide", "svc-gestaltung", "Reinzeichnung"], ["p-seewind", "svc-gestaltung", "Reinzeichnung"], ["p-harbour", "svc-gestaltung", "Moodboard"], ["p-gerber", "svc-gestaltung"]]],
  ];
  let counter = 0;
  const at = (day: number, m: number) => iso(atDay(day, clockText(m), now));
  for (const [userId, days, dayStart, items] of plan) {
    const part = userId.slice(2);
    for (let m = -42; m <= -1; m++) {
      const day = c.wdReal(m);
      if (!days.includes(atDay(day, "12:00", now).getDay())) continue;
      if (d() < 0.05) continue;
      const s1 = dayStart + Math.floor(d() * 30), e1 = s1 + 200 + Math.floor(d() * 30);
      const s2 = e1 + 45 + Math.floor(d() * 20), e2 = s2 + 230 + Math.floor(d() * 70);
      for (const [from, to, closedBy] of [[s1, e1, "pause"], [s2, e2, "out"]] as const) {
        const workId = `work-${part}-${++counter}`;
        s.work.push({ id: workId, userId, start: at(day, from), end: at(day, to), closedBy });
        let cursor = from + 5;
        while (cursor < to - 20) {
          const [projectId, serviceTypeId, title] = items[Math.floor(d() * items.length)];
          const length = Math.min(to - cursor - 5, 40 + Math.floor(d() * 110));
          if (length < 15) break;
          const act: Activity = { id: `act-${part}-${++counter}`, userId, workIntervalId: workId, projectId, start: at(day, cursor), end: at(day, cursor + length), serviceTypeId };
          const t = title ? task(s, projectId, title) : undefined;
          if (t) act.taskId = t.id;
          if (projectId === "p-gerber" && m < -25) act.billing = { status: "billed", invoice: "RE-2026-118", at: at(c.wdReal(-24), 960), by: DIRECTOR };
          s.activities.push(act);
          cursor += length;
          if (d() < 0.3) cursor += 10;
        }
      }
    }
  }
  const ago = (min: number) => iso(new Date(now.getTime() - min * 60_000));
  s.work.push({ id: "work-today", userId: LEAD, start: ago(95) });
  s.activities.push({ id: "act-today-1", userId: LEAD, workIntervalId: "work-today", projectId: "p-alpenweide", serviceTypeId: "svc-pm", start: ago(91), end: ago(38) });
  const mood = task(s, "p-harbour", "Moodboard").id;
  s.activities.push({ id: "act-today-2", userId: LEAD, workIntervalId: "work-today", projectId: "p-harbour", taskId: mood, serviceTypeId: "svc-konzept", start: ago(36) });
  s.timerMemory = { projectId: "p-harbour", taskId: mood };
  s.work.push({ id: "work-today-felix", userId: ART, start: ago(160) });
  s.activities.push({ id: "act-today-felix", userId: ART, workIntervalId: "work-today-felix", projectId: "p-alpenweide", taskId: task(s, "p-alpenweide", "Reinzeichnung").id, serviceTypeId: "svc-gestaltung", start: ago(150) });
}

const LOGO_SVG = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 40"><rect width="120" height="40" rx="6" fill="#2f6b3a"/><path d="M10 30 L30 12 L42 24 L54 14 L70 30 Z" fill="#f4f1e6"/><text x="76" y="26" font-family="sans-serif" font-size="11" fill="#f4f1e6">Alpenweide</text></svg>`;
const AGENCY_SVG = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 40"><rect width="120" height="40" fill="#101828"/><circle cx="20" cy="20" r="9" fill="#7dd3fc"/><text x="36" y="25" font-family="sans-serif" font-size="13" fill="#f8fafc">nordlicht</text></svg>`;

/** The agency set with its pitch folder left as a candidate. */
export function seedAgentur(now: Date = new Date()): AppState {
  return contentLang().withLang("de", () => {
    const s = emptyState();
    const demo = demoNow(now);
    const c: Ctx = { s, now, demo, wd: (n) => workdayOffset(n, demo), wdReal: (n) => workdayOffset(n, now) };
    s.company = { id: "co", name: "Nordlicht Kommunikation", domain: DOMAIN, sharedMailboxId: "mb-hallo", teamName: "Nordlicht Kommunikation", address: { street: "Speicherallee 21", postalCode: "20457", city: "Seebrück", country: "DE" } };
    for (const [id, name, title, roles] of PEOPLE) {
      s.people.push({ id, name, initials: name.split(" ").map((w) => w[0]).join(""), email: `${name.toLowerCase().replace(" ", ".")}@${DOMAIN}`, title, msRoles: [...roles] });
    }
    s.me = LEAD;
    s.signedIn = true;
    templates(now, s);
    companySetup(s, now, demo);
    const cats = [["Freigabe nötig", "preset1"], ["Kunde wartet", "preset0"], ["Pitch", "preset5"], ["Buchhaltung", "preset4"], ["Freelancer", "preset9"], ["Auszeit", "preset7"]];
    const categories = () => cats.map(([displayName, color]) => ({ displayName, color }));
    for (const p of s.people) {
      const id = `mb-${p.id.slice(2)}`;
      s.mailboxes.push({ id, kind: "personal", name: p.name, address: p.email, ownerId: p.id, categories: categories(), workingHours: { days: [1, 2, 3, 4, 5], start: "09:30", end: "17:30" } });
      addMailboxFolders(s, id);
    }
    s.mailboxes.push({ id: "mb-hallo", kind: "shared", name: s.company.name, address: `hallo@${DOMAIN}`, categories: categories() });
    addMailboxFolders(s, "mb-hallo");
    for (const k of CONTACTS) s.contacts.push({ ...k, status: "confirmed", source: "manual", projectIds: [], createdAt: iso(atDay(-120, "10:00", now)) });
    projects(c);
    files(c);
    mails(c);
    chat(c);
    events(c);
    time(c);
    cutSyncLog(s);
    s.demoFlavor = "agentur";
    return s;
  });
}

export function seedAgenturForApp(): AppState {
  const s = seedAgentur();
  projectsFromAllCandidates(s);
  return s;
}
