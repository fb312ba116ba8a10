// The demo set's mail and chat: the mails of the office, its projects and its outsiders, and the
// team's channels and chats.
import type { ChatMessage, MailAddress } from "../state/core/records";
import { suggestContact } from "../state/domain/contacts/contacts";
import { assignConversation } from "../state/domain/mail/mailFolders";
import { shareMyMails } from "../state/domain/mail/sharedMail";
import { atDay, iso, sampleText as T } from "./demoKit";
import { attachment, generated, makeMail, MIME } from "./seedParts";
import { addr, CADASTRAL_XML, DIRECTOR, FIELD, LEAD, OFFICE, person, TECH, type Ctx } from "./seedContext";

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

export function mails(c: Ctx): void {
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

export function chat(c: Ctx): void {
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
