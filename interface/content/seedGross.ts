// The large demo set: the standard office after three years of use, for load
// runs in a plain browser. Every choice comes from one Mulberry32 generator,
// so two builds on the same day are equal; every lookup inside the big loops
// goes through a map built once.
import { sharedCopy } from "../state/domain/mail/sharedMail";
import { createProject } from "../state/domain/projects/projectCreate";
import type { Activity, AppState, Bucket, CalendarEvent, ChatMessage, Contact, Mail, Page, PageBlock, Person, Task } from "../state/core/records";
import { atDay, contentLang, dayClock, demoNow, draws, iso, isoStamp, mulberry32, type DayClock } from "./demoKit";
import { seed, seedSteps } from "./seed";
import { cutSyncLog } from "./seedParts";

import { GROSS, GROSS_DISK } from "./grossSizes";
import { registerCommitted } from "../state/core/indexes";
import { digestSteps } from "../state/core/digest";
import { runSliced } from "../state/core/snapshot";
import { nextTask } from "../state/core/backgroundPause";

export { GROSS, GROSS_DISK, GROSS_PROJECT } from "./grossSizes";

const FIRST = ["Anna", "Ben", "Clara", "David", "Elena", "Florian", "Greta", "Hannes", "Ida", "Jakob", "Katrin", "Lukas", "Mia", "Niklas", "Olga", "Philipp", "Rosa", "Simon", "Tanja", "Uwe", "Vera", "Wolfgang", "Xenia", "Yannick", "Zoe", "Moritz", "Lena", "Felix", "Sophie", "Johannes"];
const LAST = ["Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schröder", "Neumann", "Schwarz", "Zimmermann", "Braun", "Krüger", "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner", "Krause", "Meier", "Lehmann"];
const ORG_KINDS = ["Wohnbau", "Planungsbüro", "Architekten", "Ingenieurbüro", "Bauunternehmung", "Stadtwerke", "Gemeinde", "Notariat", "Immobilien", "Landschaftsarchitektur", "Tiefbau", "Energieversorgung"];
const PLACES = ["Talbach", "Oberweiler", "Mühlbach", "Seefeld", "Kapellenhöfe", "Weißenau", "Großholz", "Bergried", "Sankt Ulrich", "Eichenau", "Lindach", "Rotenbühl", "Hagenau", "Kirchdorf", "Auwiesen"];
const STREETS = ["Hauptstraße", "Kirchweg", "Seestraße", "Am Rebhang", "Lindenallee", "Mühlgasse", "Bahnhofstraße", "Schulstraße", "Gartenweg", "Bergstraße", "Wiesenweg", "Ringstraße", "Am Bach", "Feldweg"];
const KINDS = ["Neubau", "Teilung", "Absteckung", "Gebäudeeinmessung", "Lageplan", "Bestandsaufnahme", "Grenzfeststellung", "Kanalbestand", "Höhenplan", "Baugebiet"];
const ICONS = ["house", "split", "trees", "flag", "church", "waves", "building", "map", "ruler", "mountain"];
const COLORS = ["default", "default", "default", "blue", "green", "yellow", "orange", "red", "purple", "pink", "brown", "grey"] as const;
const TASKS = ["Messdaten auswerten", "Plan prüfen", "Termin abstimmen", "Punktwolke bereinigen", "Grenzpunkte abmarken", "Höhen nachmessen", "Unterlagen anfordern", "Lageplan zeichnen", "Abgabe vorbereiten", "Rechnung schreiben", "Fotos sortieren", "Koordinaten umrechnen", "Absteckung vorbereiten", "Kataster abgleichen", "Protokoll schreiben", "Rückfrage klären"];
const SUBJECTS = ["Rückfrage zum Lageplan", "Terminvorschlag", "Rechnung", "Freigabe", "Grenztermin", "Unterlagen", "Abstimmung Absteckung", "Angebot", "Katasterauszug", "Planänderung", "Ortstermin", "Messergebnisse", "Bauzeitenplan", "Höhenbezug", "Abnahme", "Nachtrag"];
const SENTENCES = [
  "Anbei die gewünschten Unterlagen.", "Bitte prüfen Sie die Pläne bis Ende der Woche.", "Der Termin am Donnerstag passt uns gut.",
  "Können wir kurz telefonieren?", "Die Messung ist abgeschlossen.", "Wir bräuchten noch die aktuelle Flurkarte.",
  "Die Rechnung geht diese Woche raus.", "Vielen Dank für die schnelle Rückmeldung.", "Die Baugrube ist ausgehoben.",
  "Der Bauherr bittet um eine Kopie.", "Die Abstände sind eingehalten.", "Wir melden uns nach dem Ortstermin.",
];
const CHAT_LINES = ["Danke!", "Plan liegt im Ordner.", "Bin unterwegs.", "Passt.", "Kannst du kurz schauen?", "Erledigt.", "Termin steht.", "Messung läuft.", "Bin gleich zurück.", "Super, danke dir.", "Rover ist geladen.", "Wer hat den Schlüssel?"];
const EVENTS = ["Ortstermin", "Besprechung", "Abstimmung", "Außendienst", "Abgabe", "Telefonat", "Grenztermin", "Baubesprechung", "Prüfung", "Schulung"];
const PAGES = ["Ortstermin", "Protokoll", "Notizen", "Messkonzept", "Rückfragen", "Ablauf", "Checkliste", "Varianten", "Übergabe", "Besprechung"];

const DAY = 86_400_000;
const pad3 = (n: number) => String(n).padStart(3, "0");

/** The large set, built on the raw German standard set, in one go. */
export function seedGross(now: Date = new Date()): AppState {
  const s = contentLang().withLang("de", () => seed("standard", "de", now));
  const steps = grow(s, now);
  return contentLang().withLang("de", () => {
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
    }
  });
}

/** How long one slice of the sliced build may hold the page's thread. */
const SLICE_MS = 8;

/**
 * The same set as `seedGross`, built in slices of about SLICE_MS (a collection of the garbage may add to one) with the
 * page's other tasks between them, so that a first start on this set keeps
 * the window answering. The draws come in the same order, so the set is the
 * same. `progress` hears the share done so far (0 to 1) after each slice.
 */
export async function seedGrossSliced(now: Date = new Date(), progress?: (share: number) => void, pause: () => Promise<void> = nextTask): Promise<AppState> {
  progress?.(0);
  // The standard set is built in slices of its own too; the growing starts in a task of its own.
  const s = await runSliced(seedSteps("standard", "de", now), pause, SLICE_MS);
  await pause();
  const steps = grow(s, now);
  for (;;) {
    const until = performance.now() + SLICE_MS;
    let share = 0;
    const result = contentLang().withLang("de", () => {
      // The steps are small (one record or a few): the clock is read every few of them.
      for (let n = 1; ; n++) {
        const step = steps.next();
        if (step.done) return step.value;
        share = step.value;
        if ((n & 7) === 0 && performance.now() >= until) return null;
      }
    });
    if (result) return result;
    progress?.(share);
    await pause();
  }
}

/**
 * Works out, in slices, what the first screen reads of every project (states,
 * open counts, booked times) for a built set that is handed to the store
 * unchanged, so that the first render of the sidebar and the projects table
 * finds it kept instead of doing it all in one long task. The set's lists
 * count as committed from here on: nothing may change them in place.
 */
export async function warmSliced(tree: AppState, pause: () => Promise<void> = nextTask): Promise<void> {
  registerCommitted(tree);
  // The selectors the digest runs register themselves when their module loads.
  await import("../state/domain/projects/projectState");
  await runSliced(digestSteps(tree, Date.now()), pause, SLICE_MS);
}

/**
 * Grows the standard set into the large one. A generator: it yields the share
 * done so far (0 to 1) between records, so that the sliced build can stop
 * there; the draws do not depend on where it stops.
 */
function* grow(s: AppState, now: Date): Generator<number, AppState, void> {
  const r = draws(mulberry32(20261112));
  const demo = demoNow(now);
  // Hundreds of thousands of times are made below: each day's calendar date, local midnight and
  // weekday are worked out once, and a time on a day whose clock runs straight (no change to or
  // from summer time) is its midnight plus the minutes; on the other days the Date constructor
  // adds them, DST-correct. The stamps are formatted from the milliseconds (`isoStamp`).
  const days = new Map<number, DayClock>();
  const dayOf = (base: Date, d: number): DayClock => {
    const key = base === demo ? d + 1e6 : d;
    let hit = days.get(key);
    if (!hit) days.set(key, (hit = dayClock(atDay(d, 0, base))));
    return hit;
  };
  const at = (base: Date, d: number, m: number): number => {
    const c = dayOf(base, d);
    return c.straight && m >= 0 && m < 1440 ? c.midnight + m * 60_000 : new Date(c.y, c.mo, c.dd, 0, m).getTime();
  };
  const nowMs = now.getTime();
  const day = (d: number, m: number) => new Date(at(now, d, m));
  const stamp = (d: number, m: number) => isoStamp(at(now, d, m));
  const past = (d: number, m: number) => {
    let t = at(demo, d, m);
    while (t > nowMs) t -= DAY;
    return t;
  };
  const weekday = (d: number) => {
    const w = dayOf(now, d).weekday;
    return w !== 0 && w !== 6;
  };
  const domain = s.company.domain;

  // People and their mailboxes.
  const template = s.mailboxes.find((m) => m.kind === "personal")!;
  const topFolders = s.mailFolders.filter((f) => f.mailboxId === template.id && f.kind !== "project");
  const names = new Set(s.people.map((p) => p.name));
  while (s.people.length < GROSS.people) {
    const first = r.pick(FIRST);
    const last = r.pick(LAST);
    const name = `${first} ${last}`;
    if (names.has(name)) continue;
    names.add(name);
    const index = s.people.length;
    const person: Person = {
      id: `u-g${index}`, name, initials: `${first[0]}${last[0]}`,
      email: `${first.toLowerCase()}.${last.toLowerCase().replace("ä", "ae")}@${domain}`,
      title: r.pick(["Projektleitung", "Technik", "Innendienst", "Büro"]), msRoles: ["team-member"],
    };
    s.people.push(person);
    const boxId = `mb-${person.id.slice(2)}`;
    s.mailboxes.push({ id: boxId, kind: "personal", name, address: person.email, ownerId: person.id, categories: structuredClone(template.categories), workingHours: structuredClone(template.workingHours) });
    for (const f of topFolders) s.mailFolders.push({ id: `${boxId}:${f.kind}`, mailboxId: boxId, parentId: null, name: f.name, kind: f.kind });
  }
  const people = s.people.map((p) => p.id);

  // Contacts.
  while (s.contacts.length < GROSS.contacts) {
    const index = s.contacts.length;
    const name = `${r.pick(FIRST)} ${r.pick(LAST)}`;
    const organization = `${r.pick(ORG_KINDS)} ${r.pick(LAST)}`;
    const slug = (t: string, sep: string) => t.toLowerCase().replace(/[^a-z]+/g, sep);
    const contact: Contact = {
      id: `c-g${index}`, name, organization, emails: [`${slug(name, ".")}${index}@${slug(organization, "-")}.example`], phones: [],
      status: "confirmed", projectIds: [], source: "manual", createdAt: "",
    };
    if (r.chance(0.7)) contact.phones.push(`07${100 + r.int(900)} ${1000 + r.int(9000)}`);
    contact.status = r.chance(0.03) ? "suggested" : "confirmed";
    contact.source = r.chance(0.3) ? "mail" : "manual";
    contact.createdAt = isoStamp(past(-r.int(1100), 540));
    if (r.chance(0.5)) contact.address = `${r.pick(STREETS)} ${1 + r.int(80)}, 88${100 + r.int(900)} ${r.pick(PLACES)}`;
    if (r.chance(0.1)) contact.ownerId = r.pick(people);
    s.contacts.push(contact);
  }

  // Projects over the last three years. Their template drafts would be
  // removed again right after (step 5), so the templates lend none meanwhile.
  const drafts = s.templates.map((t) => t.mailDrafts);
  for (const t of s.templates) t.mailDrafts = [];
  const generated: string[] = [];
  for (let e = s.projects.length; e < GROSS.projects; e++) {
    const start = -(1095 - Math.floor((e / 300) * 1095)) + r.int(10);
    const created = day(start, 510);
    const owner = r.chance(0.35) || e === GROSS.projects - 1 ? s.me : r.pick(people);
    const members = new Set([r.pick(people), r.pick(people)]);
    if (r.chance(0.3)) members.add(s.me);
    members.delete(owner);
    const place = r.pick(PLACES);
    const client = r.pick(s.contacts).id;
    const templateId = r.chance(0.75) ? "tpl-verm" : "tpl-gebaeude";
    const name = `${r.pick(KINDS)} ${r.pick(STREETS)} ${1 + r.int(60)}`;
    const id = `p-g${e}`;
    const icon = r.pick(ICONS);
    const variables = {
      gemarkung: place, flurstueck: `${1 + r.int(3000)}/${1 + r.int(9)}`, adresse: `${r.pick(STREETS)} ${1 + r.int(80)}, ${place}`,
      auftragswert: String(1000 + r.int(20000)), abgabe: isoDate(day(start + 30 + r.int(90), 720)),
    };
    // A new project only looks at its own new root's files: planning it on an
    // empty file list keeps 300 plannings from scanning every earlier folder.
    const files = s.files;
    s.files = [];
    createProject(s, {
      id, templateId, name, number: `${String(created.getFullYear()).slice(2)}-${pad3(100 + e)}`, ownerId: owner, memberIds: [...members], icon,
      variables, roleContacts: { auftraggeber: [client], rechnungsempfaenger: [client] }, now: created,
    });
    for (const f of s.files) files.push(f);
    s.files = files;
    generated.push(id);
    yield 0.3 * (e / GROSS.projects);
  }
  s.templates.forEach((t, i) => (t.mailDrafts = drafts[i]));
  const generatedSet = new Set(generated);
  const projectById = new Map(s.projects.map((p) => [p.id, p]));
  const ages = new Map<string, number>();
  const age = (id: string) => {
    let a = ages.get(id);
    if (a === undefined) ages.set(id, (a = (nowMs - Date.parse(projectById.get(id)!.createdAt)) / DAY));
    return a;
  };

  // Drafts of the generated projects go; old projects are archived.
  s.mails = s.mails.filter((m) => !(m.isDraft && generatedSet.has(s.conversations[m.conversationId] ?? "")));
  for (const id of generated) if (age(id) > 820) projectById.get(id)!.archived = true;

  const bucketsByProject = new Map<string, Bucket[]>();
  for (const b of s.buckets) {
    const list = bucketsByProject.get(b.projectId) ?? [];
    list.push(b);
    bucketsByProject.set(b.projectId, list);
  }
  for (const list of bucketsByProject.values()) list.sort((a, b) => a.order - b.order);

  // Tasks.
  const perProject = Math.ceil((GROSS.tasks - s.tasks.length) / generated.length);
  for (const id of generated) {
    const p = projectById.get(id)!;
    const open = (bucketsByProject.get(id) ?? []).filter((b) => b.kind !== "canceled");
    const team = [p.ownerId, ...p.memberIds.filter((m) => m !== p.ownerId)];
    for (let c = 0; c < perProject && s.tasks.length < GROSS.tasks; c++) {
      const n = s.tasks.length;
      const t: Task = {
        id: `t-g${n}`, projectId: id, bucketId: r.pick(open).id, title: `${r.pick(TASKS)} ${c + 1}`, notes: "", assigneeIds: [],
        createdAt: "", color: "default", order: 20 + c, checklist: [],
      };
      t.notes = r.chance(0.3) ? r.pick(SENTENCES) : "";
      if (r.chance(0.85)) t.assigneeIds = [r.pick(team)];
      t.color = r.pick(COLORS);
      if (r.chance(0.15)) t.checklist = [0, 1, 2].map((i) => ({ id: `cl-g${n}-${i}`, text: r.pick(TASKS), done: r.chance(0.5) }));
      t.createdAt = stamp(-Math.floor(age(id)) + r.int(20), 600);
      if (r.chance(0.4)) t.due = isoDate(day(-Math.floor(age(id)) + 10 + r.int(120), 720));
      s.tasks.push(t);
    }
    yield 0.3;
  }
  for (const t of s.tasks) {
    if (!generatedSet.has(t.projectId)) continue;
    const a = age(t.projectId);
    if (a > 200 || (a > 90 && r.chance(0.7))) {
      const done = (bucketsByProject.get(t.projectId) ?? []).find((b) => b.kind === "done");
      if (!done) continue;
      t.bucketId = done.id;
      t.completedAt = stamp(-Math.floor(a) + 30 + r.int(60), 900);
    }
  }

  // Mails by conversation.
  const personal = new Map(s.mailboxes.filter((m) => m.kind === "personal").map((m) => [m.ownerId!, m]));
  const folderIds = new Set(s.mailFolders.map((f) => f.id));
  const mine = personal.get(s.me)!;
  const shared = s.mailboxes.find((m) => m.kind === "shared")!;
  const contactById = s.contacts;
  let conv = 0;
  const mails: Mail[] = [];
  const target = GROSS.mails - s.mails.length;
  while (mails.length < target) {
    const box = r.chance(0.35) ? mine : r.chance(0.3) ? shared : personal.get(r.pick(people))!;
    const projectId = r.chance(0.75) ? r.pick(generated) : null;
    const counterpart = r.pick(contactById);
    const subjectBase = `${r.pick(SUBJECTS)} ${projectId ? projectById.get(projectId)!.name : r.pick(PLACES)}`;
    const firstDay = projectId ? -Math.floor(age(projectId)) + r.int(Math.max(1, Math.floor(age(projectId)))) : -r.int(1095);
    const count = 1 + r.int(4);
    const conversationId = `conv-g${++conv}`;
    if (projectId) s.conversations[conversationId] = projectId;
    for (let m = 0; m < count && mails.length < target; m++) {
      const out = m % 2 === 1;
      const z = Math.min(0, firstDay + m);
      const date = past(z, 420 + r.int(600));
      const recent = z > -3;
      const projectFolder = projectId ? `${box.id}:p:${projectId}` : "";
      let folderId = projectId && folderIds.has(projectFolder) && !recent ? projectFolder : out ? `${box.id}:sent` : nowMs - date > 60 * DAY ? `${box.id}:archive` : `${box.id}:inbox`;
      if (!folderIds.has(folderId)) folderId = `${box.id}:inbox`;
      const them = { name: counterpart.name, email: counterpart.emails[0] };
      const us = { name: box.name, email: box.address };
      const parts: string[] = [];
      for (let k = 2 + r.int(5); k > 0; k--) parts.push(r.pick(SENTENCES));
      const sentences = parts.join(" ");
      const from = out ? us : them;
      const n = s.mails.length + mails.length;
      const mail: Mail = {
        id: `m-g${n}`, mailboxId: box.id, folderId, conversationId, direction: out ? "out" : "in", from, to: [out ? them : us], cc: [],
        subject: m > 0 ? `AW: ${subjectBase}` : subjectBase, body: `Guten Tag,\n\n${sentences}\n\nViele Grüße\n${from.name}`,
        date: isoStamp(date), read: !recent || r.chance(0.5), done: false, flagged: false, attachments: [],
      };
      mail.done = !recent && r.chance(0.9);
      mail.flagged = r.chance(0.02);
      if (r.chance(0.15)) {
        mail.attachments.push({
          id: `att-g${n}`, name: `Unterlage ${n}.pdf`, mime: "application/pdf", size: 40000 + r.int(2000000),
          content: { type: "generated", preview: "pdf", seed: n, title: subjectBase },
        });
      }
      mails.push(mail);
    }
    yield 0.3 + 0.3 * (mails.length / target);
  }
  for (const m of mails) s.mails.push(m);

  // Shared copies of project mails in colleagues' mailboxes.
  const ownerOfBox = new Map([...personal].map(([owner, box]) => [box.id, owner]));
  const decided = new Map<string, boolean>();
  const copies: Mail[] = [];
  let copy = 0;
  for (const mail of mails) {
    const projectId = s.conversations[mail.conversationId];
    const owner = ownerOfBox.get(mail.mailboxId);
    if (!projectId || !owner || owner === s.me || mail.isDraft) continue;
    let chosen = decided.get(mail.conversationId);
    if (chosen === undefined) decided.set(mail.conversationId, (chosen = r.chance(0.5)));
    if (!chosen) continue;
    mail.internetMessageId = `<${mail.id}@${domain}>`;
    copies.push(sharedCopy(s, mail, projectId, owner, mail.date, `m-gs${copy++}`));
    yield 0.6;
  }
  for (const m of copies) s.mails.push(m);

  // Calendar: six series per person, then single entries.
  let ev = 0;
  const events: CalendarEvent[] = [];
  for (const owner of people) {
    for (let i = 0; i < 6; i++) {
      const d = -r.int(700);
      const start = (8 + r.int(8)) * 60;
      const title = `${r.pick(EVENTS)} (Serie)`;
      const other = r.pick(people);
      const freq = r.pick(["weekly", "weekly", "monthly", "daily", "weekdays"] as const);
      const event: CalendarEvent = {
        id: `ev-g${++ev}`, ownerId: owner, title, start: stamp(d, start), end: stamp(d, start + 30), attendeeIds: [owner, other],
        response: "accepted", recurrence: { freq, interval: 1 },
      };
      if (r.chance(0.4)) event.recurrence!.until = isoDate(day(d + 60 + r.int(400), 0));
      events.push(event);
    }
  }
  while (s.events.length + events.length < GROSS.events) {
    const owner = r.pick(people);
    let d = -900 + r.int(990);
    if (!weekday(d)) d -= 2;
    const start = (7 + r.int(10)) * 60 + r.pick([0, 15, 30, 45]);
    let title = r.pick(EVENTS);
    const event: CalendarEvent = { id: `ev-g${++ev}`, ownerId: owner, title, start: "", end: "", attendeeIds: [], response: "accepted" };
    if (r.chance(0.6)) {
      const projectId = r.pick(generated);
      event.projectId = projectId;
      title = `${title} ${projectById.get(projectId)!.name}`;
    }
    event.title = title;
    const end = start + 30 + r.int(6) * 15;
    if (r.chance(0.4)) event.attendeeIds = [owner, r.pick(people)];
    event.response = r.pick(["accepted", "accepted", "tentative", "none"] as const);
    if (r.chance(0.3)) event.location = `${r.pick(STREETS)} ${1 + r.int(80)}, ${r.pick(PLACES)}`;
    if (r.chance(0.03)) {
      Object.assign(event, { title: "Urlaub", showAs: "oof", allDay: true, start: stamp(d, 0), end: stamp(d + 1, 0) });
    } else {
      event.start = stamp(d, start);
      event.end = stamp(d, end);
    }
    events.push(event);
    yield 0.6 + 0.1 * (events.length / GROSS.events);
  }
  for (const e of events) s.events.push(e);

  // Chats and chat messages in bursts.
  for (let i = 0; i < 30; i++) {
    const a = r.pick(people);
    let b = r.pick(people);
    while (b === a) b = r.pick(people);
    s.channels.push({ id: `chat-g${i}`, kind: "chat", name: s.people.find((p) => p.id === b)!.name, memberIds: [a, b] });
  }
  const lastChannels = s.channels.slice(-31);
  let msg = 0;
  const chat: ChatMessage[] = [];
  while (s.chat.length + chat.length < GROSS.chat) {
    const channel = r.chance(0.3) ? r.pick(lastChannels) : r.pick(s.channels);
    const authors = channel.memberIds.length ? channel.memberIds : people;
    const span = channel.projectId && projectById.has(channel.projectId) ? Math.floor(age(channel.projectId)) || 1095 : 1095;
    const d = -r.int(Math.max(1, span));
    const count = 1 + r.int(6);
    let minute = 420 + r.int(600);
    let root: string | null = null;
    for (let i = 0; i < count && s.chat.length + chat.length < GROSS.chat; i++) {
      const message: ChatMessage = { id: `msg-g${++msg}`, channelId: channel.id, authorId: r.pick(authors), text: r.pick(CHAT_LINES), at: isoStamp(past(d, minute)), reactions: [] };
      if (r.chance(0.1)) message.reactions.push({ emoji: r.pick(["👍", "✅", "🎉"]), userIds: [r.pick(people)] });
      if (channel.kind === "channel") {
        if (root === null) root = message.id;
        else if (r.chance(0.3)) message.parentId = root;
      }
      chat.push(message);
      minute = Math.min(1380, minute + 1 + r.int(20));
    }
    yield 0.7 + 0.1 * (chat.length / GROSS.chat);
  }
  for (const m of chat) s.chat.push(m);
  // The stamps all have one form, so their characters compare as their times do; a collating
  // comparison of 20,000 messages held the page's thread for a long task of its own.
  s.chat.sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
  yield 0.8;

  // Note pages.
  let blk = 0;
  const pages: Page[] = [];
  while (s.pages.length + pages.length < GROSS.pages) {
    const number = s.pages.length + pages.length;
    const sectionId = r.pick(s.sections).id;
    const blocks: PageBlock[] = [{ id: `blk-g${++blk}`, type: "h2", text: r.pick(PAGES) }];
    const more = 4 + r.int(20);
    for (let i = 0; i < more; i++) {
      const type = r.pick(["p", "p", "bullet", "todo", "number"]);
      const block: PageBlock = { id: `blk-g${++blk}`, type, text: r.pick(SENTENCES) };
      if (type === "todo") block.checked = r.chance(0.5);
      blocks.push(block);
    }
    const d = -r.int(1000);
    pages.push({
      id: `pg-g${number}`, sectionId, title: `${r.pick(PAGES)} ${number}`, blocks, createdAt: isoStamp(past(d - 3, 540)), updatedAt: isoStamp(past(d, 600)),
      updatedBy: r.pick(people), order: number,
    });
    yield 0.8 + 0.05 * (pages.length / GROSS.pages);
  }
  for (const p of pages) s.pages.push(p);

  // Two years of time records.
  const tasksByProject = new Map<string, string[]>();
  for (const t of s.tasks) {
    const list = tasksByProject.get(t.projectId) ?? [];
    list.push(t.id);
    tasksByProject.set(t.projectId, list);
  }
  const pools = new Map<number, string[]>();
  const poolFor = (d: number) => {
    const block = Math.floor(d / 30);
    let pool = pools.get(block);
    if (!pool) {
      const by = at(now, d, 1439);
      pool = s.projects.filter((p) => !p.archived && Date.parse(p.createdAt) <= by).slice(-80).map((p) => p.id);
      pools.set(block, pool);
    }
    return pool;
  };
  let rec = 0;
  const acts: Activity[] = [];
  for (const userId of people) {
    for (let d = -730; d <= -1; d++) {
      if (!weekday(d) || r.chance(0.08)) continue;
      const pool = poolFor(d);
      if (!pool.length) continue;
      const spans: [number, number][] = [[420 + r.int(60), 720 + r.int(30)], [750 + r.int(30), 960 + r.int(120)]];
      for (const [from, to] of spans) {
        const workId = `work-g${++rec}`;
        s.work.push({ id: workId, userId, start: stamp(d, from), end: stamp(d, to), closedBy: to > 900 ? "out" : "pause" });
        let cursor = from + 5;
        while (cursor < to - 30) {
          const end = Math.min(to - 5, cursor + 45 + r.int(150));
          const projectId = r.pick(pool);
          const act: Activity = { id: `act-g${++rec}`, userId, workIntervalId: workId, projectId, start: stamp(d, cursor), end: stamp(d, end), source: "timer" };
          const list = tasksByProject.get(projectId);
          if (r.chance(0.6) && list?.length) act.taskId = r.pick(list);
          acts.push(act);
          cursor = end + 5;
        }
      }
      yield 0.85 + 0.15 * ((people.indexOf(userId) + (d + 730) / 730) / people.length);
    }
  }
  for (const a of acts) s.activities.push(a);

  // The synthetic disk carries the generated project folders.
  const haupt = typeof location !== "undefined" && new URLSearchParams(location.search).get("haupt") === "1";
  for (const root of s.fileRoots) {
    if (root.projectId && generatedSet.has(root.projectId)) root.localPaths = { web: `${GROSS_DISK}/${projectById.get(root.projectId)!.name}` };
    if (haupt && root.kind === "company") root.localPaths = { ...(root.localPaths ?? {}), web: GROSS_DISK };
  }
  for (const p of s.projects) p.lastActivity = iso(new Date(Math.min(now.getTime(), Date.parse(p.createdAt) + 30 * DAY)));
  cutSyncLog(s);
  return s;
}

function isoDate(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}
