// The demo set's calendar, time records, billing, generated history and note pages.
import type { Activity, CalendarEvent, Page, PageBlock, WorkInterval } from "../state/core/records";
import { atDay, clockText, iso, parkMiller, sampleText as T } from "./demoKit";
import { generated } from "./seedParts";
import { addr, DIRECTOR, FIELD, LEAD, OFFICE, task, TECH, type Ctx } from "./seedContext";

// ------------------------------------------------------------------ calendar

export function events(c: Ctx): void {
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

export function timeRecords(c: Ctx): void {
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

export function billing(c: Ctx): void {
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
export function history(c: Ctx): void {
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

export function notes(c: Ctx): void {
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
