// Mails that arrive: a new mail from the sync engine filed where it belongs,
// and the demo's simulated replies with the way to find and remove them.

import type { AppState, Mail } from "../../core/records";
import { bothTexts, msg } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { findIn } from "../../core/indexes";
import { projectTitle } from "../naming/naming";
import { plainCopy, type Moment, isoTime as iso } from "../shared/days";
import { baseSubject, companyDomain, conversationProject, isDraftMail, mailFolderId, partyName, sameAddress } from "./mailBasics";
import { autoShare } from "./sharedMail";
import { ensureProjectFolder } from "./mailFolders";
import { fileAttachments } from "./mailRules";
import { suggestContact } from "../contacts/contacts";

// ------------------------------------------------------------ arrival

/** A new mail from the sync engine: filed into its project's folder, attachments filed, sender suggested, shared. */
export function receiveMail(state: AppState, incoming: Mail): void {
  if (findIn(state.mails, (m) => m.id === incoming.id)) return;
  const mail = plainCopy(incoming);
  const projectId = conversationProject(state, mail.conversationId);
  if (projectId && mail.direction === "in" && !isDraftMail(mail) && !mail.shared) {
    mail.folderId = ensureProjectFolder(state, mail.mailboxId, projectId);
  }
  state.mails.push(mail);
  const added = state.mails[state.mails.length - 1];
  const project = projectId ? state.projects.find((p) => p.id === projectId) : undefined;
  if (project) {
    fileAttachments(state, added);
    if (added.direction === "in") suggestContact(state, added.from, project.id, added.mailboxId);
    project.lastActivity = added.date;
    autoShare(state, added, added.date);
  }
  const name = partyName(added.from);
  const subject = added.subject || msg("common.noSubject");
  state.sync.push({
    id: uid("sync"),
    at: added.date,
    direction: "from-outlook",
    text: project ? msg("mail.newEmailFromFiled", { subject, name, project: projectTitle(project) }) : msg("mail.newEmailFrom", { subject, name }),
  });
}

// ------------------------------------------------------------ simulated replies (demo data)

const CORES: readonly [RegExp, string][] = [
  [/termin|uhr|montag|dienstag|mittwoch|donnerstag|freitag/, "mail.theMeetingTimeWorksFor"],
  [/rechnung|honorar|zahlung/, "mail.thanksTheInvoiceGoesTo"],
  [/plan|unterlagen|anbei|anhang|daten/, "mail.thanksForTheDocumentsWe"],
  [/angebot/, "mail.thanksForTheQuoteWe"],
];

export function simulatedReply(state: AppState, mail: Mail, now: Moment = new Date()): Mail | null {
  const domain = `@${companyDomain(state).toLowerCase()}`;
  const external = [...(mail.to ?? [])].find((p) => p.email && !p.email.toLowerCase().endsWith(domain));
  if (!external) return null;
  const contact = state.contacts.find((c) => c.emails.some((e) => sameAddress(e, external.email)));
  const replier = { name: contact?.name || external.name || external.email, email: external.email };
  const text = `${mail.subject ?? ""}\n${mail.body ?? ""}`.toLowerCase();
  const core = msg(CORES.find(([re]) => re.test(text))?.[1] ?? "mail.thankYouForYourMessage");
  const box = state.mailboxes.find((m) => m.id === mail.mailboxId);
  const senderName = box?.kind === "shared" ? "" : ` ${mail.from?.name ?? ""}`.trimEnd();
  return {
    id: uid("m"),
    mailboxId: mail.mailboxId,
    folderId: mailFolderId(mail.mailboxId, "inbox"),
    conversationId: mail.conversationId,
    direction: "in",
    from: replier,
    to: [{ ...mail.from }],
    cc: [],
    subject: `AW: ${baseSubject(mail.subject)}`,
    body: msg("mail.helloBestRegards", { value: senderName, core, name: replier.name }),
    date: iso(now),
    read: false,
    done: false,
    flagged: false,
    attachments: [],
    inReplyTo: mail.id,
  };
}

/** The five reply texts in both languages. */
function coreTexts(): string[] {
  const keys = [...CORES.map(([, k]) => k), "mail.thankYouForYourMessage"];
  return keys.flatMap((k) => bothTexts(k));
}

export function simulatedReplies(state: AppState): { local: Mail[]; sharedLocal: Mail[]; sharedUploaded: Mail[] } {
  const cores = coreTexts();
  const isReply = (m: Mail) => m.direction === "in" && cores.some((c) => (m.body ?? "").includes(c));
  const local = state.mails.filter((m) => !m.shared && !m.graph && isReply(m));
  const localIds = new Set(local.map((m) => m.id));
  const copies = state.mails.filter((m) => m.shared && m.shared.by === state.me && localIds.has(m.shared.sourceMailId));
  return { local, sharedLocal: copies.filter((m) => !m.graph), sharedUploaded: copies.filter((m) => !!m.graph) };
}

export function simulatedReplyCount(found: ReturnType<typeof simulatedReplies>): number {
  return found.local.length + found.sharedLocal.length + found.sharedUploaded.length;
}

export function removeSimulatedReplies(state: AppState, found: ReturnType<typeof simulatedReplies>): number {
  const ids = new Set([...found.local, ...found.sharedLocal].map((m) => m.id));
  const subjects = new Set(found.local.map((m) => m.subject || msg("common.noSubject")));
  state.mails = state.mails.filter((m) => !ids.has(m.id));
  state.sync = state.sync.filter((e) => !(e.direction === "from-outlook" && [...subjects].some((s) => e.text.includes(`„${s}“`) || e.text.includes(`“${s}”`))));
  return ids.size;
}

export function removeUploadedSimulatedReplies(state: AppState, found: ReturnType<typeof simulatedReplies>): number {
  const ids = new Set(found.sharedUploaded.map((m) => m.id));
  state.mails = state.mails.filter((m) => !ids.has(m.id));
  return ids.size;
}
