// The sets derived from a fresh standard set: "edge" (edge cases and bulk
// projects for layout and robustness checks), "empty" (the company without
// any project data) and the two first starts, "neu" (an owner setting up) and
// "beitritt" (a colleague joining).
import { createProject } from "../state/domain/projects/projectCreate";
import type { AppState, Contact, Person } from "../state/core/records";
import { childStorage } from "../state/domain/files/storage";
import { atDay, contentLang, demoNow, iso, withSampleMap } from "./demoKit";
import type { Lang } from "../shell/i18n";
import { seed } from "./seed";
import { folders, lookedUpFolders } from "./seedParts";

/** A project title of 195 characters (196 UTF-16 code units) mixing umlauts, quotes, a dash, Danish, Chinese and an emoji. */
export const LONG_TEXT = (() => {
  const core = "Grenzfeststellung und Gebäudeeinmessung „Neubau Wohn- und Geschäftshaus“ – Æbeltoft/Søndergade, 测量项目 北区 🏗️ Flurstücke ";
  let text = core;
  while (text.length < 196) text += "Ä";
  return text.slice(0, 196);
})();

function rawGerman(now: Date): AppState {
  return contentLang().withLang("de", () => seed("standard", "de", now));
}

/** The standard set plus records that test layouts and robustness, and bulk projects up to 200. */
export function edgeSeed(now: Date = new Date()): AppState {
  const s = rawGerman(now);
  const demo = demoNow(now);
  s.templates.push({
    id: "tpl-leer", name: "Leer", icon: "file", version: 1, createdAt: iso(atDay(-30, "09:00", now)), createdBy: s.me, active: true,
    folders: [], buckets: [], tasks: [], variables: [], roles: [], mailDrafts: [],
  });
  const nobody: Person = { id: "u-ohne", name: "Person ohne Mail", initials: "PO", email: "", title: "" };
  s.people.push(nobody);
  const created = iso(atDay(-30, "09:00", now));
  const contact = (c: Omit<Contact, "status" | "source" | "projectIds" | "createdAt">): Contact => ({ ...c, status: "confirmed", source: "manual", projectIds: [], createdAt: created });
  s.contacts.push(
    contact({ id: "c-ohne", name: "Kontakt ohne Mail", emails: [], phones: [] }),
    contact({ id: "c-unicode", name: "Zoë Ångström-Øre 王小明", organization: LONG_TEXT, emails: ["zoe@müller-bau.example"], phones: ["+49 (0) 7541 / 38-22 0"] }),
  );

  createProject(s, { id: "p-edge-bare", name: "Ohne alles", number: "", ownerId: "", links: { outlook: "none", sharedMailbox: false, channel: false, notes: "none" }, now });
  s.fileRoots = s.fileRoots.filter((r) => r.id !== "root:p-edge-bare");
  s.files = s.files.filter((f) => f.rootId !== "root:p-edge-bare");
  s.tasks.push({
    id: "t-edge-nobucket", projectId: "p-edge-bare", bucketId: "b-gibt-es-nicht", title: "Aufgabe ohne Bucket", notes: "", assigneeIds: [],
    createdAt: iso(now), color: "default", order: 0, checklist: [],
  });
  createProject(s, { id: "p-edge-leer", templateId: "tpl-leer", name: "Aus leerer Vorlage", number: "27-000", ownerId: s.me, now });
  createProject(s, {
    id: "p-edge-long", templateId: "tpl-verm", name: LONG_TEXT, number: "27-001/Ä-🏗️-SEHR-LANGE-NUMMER-2027", ownerId: "u-ohne",
    memberIds: [s.me, "u-lea"], links: { outlook: "team", sharedMailbox: true, channel: true, notes: "notebook" },
    roleContacts: { auftraggeber: ["c-unicode"], architekt: ["c-ohne"] }, now,
  });
  const first = s.tasks.find((t) => t.projectId === "p-edge-long")!;
  Object.assign(first, { title: `${LONG_TEXT} – ${LONG_TEXT}`, assigneeIds: [s.me, "u-lea"], notes: "Erste Zeile\n\nDritte Zeile mit 🎯 und שלום" });

  const inbox = `mb-${s.me.slice(2)}:inbox`;
  const me = s.people.find((p) => p.id === s.me)!;
  const base = { mailboxId: inbox.split(":")[0], folderId: inbox, direction: "in" as const, to: [{ name: me.name, email: me.email }], cc: [], read: false, done: false, flagged: false, attachments: [] };
  s.mails.push(
    { ...base, id: "m-edge-nosubject", conversationId: "conv-edge-nosubject", from: { name: "", email: "no-reply@system.example" }, subject: "", body: "", date: iso(atDay(0, "07:05", demo)) },
    { ...base, id: "m-edge-long", conversationId: "conv-edge-long", from: { name: "Zoë Ångström-Øre 王小明", email: "zoe@müller-bau.example" }, subject: `AW: WG: AW: ${LONG_TEXT}`, body: `${LONG_TEXT}\n\n`.repeat(20), date: iso(atDay(0, "06:40", demo)) },
    { ...base, id: "m-edge-proj", conversationId: "conv-edge-proj", from: { name: "Thomas Berger", email: "t.berger@mailbox-see.de" }, subject: "Zu Projekt ohne alles", body: "Gehört zum Projekt ohne Outlook-Ordner.", date: iso(atDay(-1, "16:00", demo)) },
  );
  s.conversations["conv-edge-proj"] = "p-edge-bare";
  s.events.push(
    { id: "ev-edge-noend", ownerId: s.me, title: "Termin ohne Ende", start: iso(atDay(0, "11:00", now)), end: iso(atDay(0, "11:00", now)), attendeeIds: [], response: "accepted" },
    { id: "ev-edge-allday", ownerId: s.me, title: "Urlaub (ganztägig)", start: iso(atDay(1, "00:00", now)), end: iso(atDay(3, "00:00", now)), allDay: true, attendeeIds: [], response: "accepted" },
    { id: "ev-edge-long", ownerId: s.me, title: LONG_TEXT, location: LONG_TEXT, start: iso(atDay(0, "14:00", now)), end: iso(atDay(0, "15:30", now)), attendeeIds: [s.me, "u-ohne"], projectId: "p-edge-long", response: "accepted" },
  );

  const kinds = ["Grenzfeststellung", "Lageplan", "Absteckung", "Gebäudeeinmessung", "Teilung", "Bestandsaufnahme", "Höhenplan", "Kanalbestand"];
  const places = ["Talbach", "Oberweiler", "Mühlbach", "Weißenau", "Bad Seefeld", "Großholz", "Kapellenhöfe", "Sankt Ulrich am See"];
  for (let a = s.projects.length + 1; a <= 200; a++) {
    const id = `p-bulk-${a}`;
    createProject(s, {
      id, name: `${kinds[a % 8]} ${places[(3 * a) % 8]} ${a}`, number: a % 17 === 0 ? "" : `27-${String(a).padStart(3, "0")}`,
      ownerId: a % 5 === 0 ? "" : s.people[a % s.people.length].id, memberIds: a % 3 === 0 ? [] : [s.me],
      links: { outlook: "none", sharedMailbox: false, channel: false, notes: "none" }, now: atDay(-a, "08:00", now),
    });
    if (a % 11 === 0) s.projects[s.projects.length - 1].archived = true;
  }
  return s;
}

/** The standard set with every trace of project work removed; people, mail, chats, templates and setup stay. */
export function emptySeed(now: Date = new Date()): AppState {
  return stripProjects(rawGerman(now));
}

function stripProjects(s: AppState): AppState {
  const projectRoots = new Set(s.fileRoots.filter((r) => r.kind === "project").map((r) => r.id));
  const channels = new Set(s.channels.filter((c) => c.kind !== "chat").map((c) => c.id));
  const projectNotebooks = new Set(s.notebooks.filter((n) => n.scope === "project").map((n) => n.id));
  const projectSections = new Set(
    s.sections.filter((x) => projectNotebooks.has(x.notebookId) || s.projects.some((p) => p.noteSectionId === x.id)).map((x) => x.id),
  );
  const projectFolders = new Set(s.mailFolders.filter((f) => f.kind === "project").map((f) => f.id));
  const assigned = new Set(Object.keys(s.conversations));
  s.projects = [];
  s.buckets = [];
  s.tasks = [];
  s.fileRoots = s.fileRoots.filter((r) => !projectRoots.has(r.id));
  s.files = s.files.filter((f) => !projectRoots.has(f.rootId));
  s.mailFolders = s.mailFolders.filter((f) => !projectFolders.has(f.id));
  s.mails = s.mails.filter((m) => !m.shared && !m.mailboxId.startsWith("share:"));
  for (const m of s.mails) {
    if (projectFolders.has(m.folderId)) m.folderId = `${m.mailboxId}:inbox`;
    if (m.isDraft && assigned.has(m.conversationId)) m.folderId = `${m.mailboxId}:drafts`;
  }
  s.conversations = {};
  s.channels = s.channels.filter((c) => c.kind === "chat");
  s.chat = s.chat.filter((m) => !channels.has(m.channelId));
  s.notebooks = s.notebooks.filter((n) => !projectNotebooks.has(n.id));
  s.sections = s.sections.filter((x) => !projectSections.has(x.id));
  s.pages = s.pages.filter((p) => !projectSections.has(p.sectionId));
  for (const e of s.events) delete e.projectId;
  s.activities = [];
  s.timerMemory = null;
  delete s.timeNotices;
  for (const c of s.contacts) c.projectIds = [];
  delete s.mailLinks;
  return s;
}

export function seedVariant(name: "edge" | "empty" | string): AppState {
  return name === "empty" ? emptySeed() : edgeSeed();
}

/** A first start: "neu", a company owner opening the program on found folders; "beitritt", a colleague joining. */
export function seedFirstStart(mode: "neu" | "beitritt", now: Date = new Date()): AppState {
  const link = contentLang();
  let lang: Lang = link.currentLang();
  if (link.sampleMap("standard", lang) === "not loaded yet") lang = "de";
  const found = link.sampleMap("standard", lang);
  const map = typeof found === "object" ? found : null;
  const s = link.withLang(lang, () => seed("standard", lang, now));
  s.signedIn = false;
  if (mode === "beitritt") {
    const joining =
      s.people.find((p) => p.id !== s.me && !p.msRoles?.includes("team-owner") && p.msRoles?.includes("shared-mailbox-full-access")) ??
      s.people.find((p) => p.id !== s.me)!;
    s.me = joining.id;
    if (s.personalSetup) delete s.personalSetup[joining.id];
    return s;
  }
  const former = s.setup;
  const firstFive = s.projects.slice(0, 5).map((p) => ({ id: p.id, number: p.number, name: p.name, owner: p.ownerId }));
  stripProjects(s);
  const director = s.people.find((p) => p.msRoles?.includes("global-admin"))!;
  director.msRoles = director.msRoles!.filter((r) => r !== "global-admin");
  s.me = director.id;
  delete s.setup;
  delete s.personalSetup;
  s.templates = [];
  const tree = withSampleMap(map, () => lookedUpFolders(folders("01_Eingang,02_Ausgang,03_Messung,04_Planung,11_Dokumente")));
  const fresh = firstFive.map((p, index) => {
    const name = `${p.number} ${p.name}`;
    return {
      id: `fc-start-${p.id}`, name, storage: childStorage(former!.projectsStorage!, name),
      modifiedAt: iso(new Date(now.getTime() - (index + 2) * 86_400_000)), modifiedBy: p.owner || director.id,
      folders: tree, files: [],
    };
  });
  s.folderCandidates = [...fresh, ...(s.folderCandidates ?? [])];
  return s;
}
