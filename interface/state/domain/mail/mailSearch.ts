// The query language of the mail search: Outlook-like keys in German and
// English ("von:müller betreff:\"Angebot 2025\" hat:anhang"), the test of one
// mail against a parsed query, and the round trip between the text and the
// fields of the search form.
import { isDraft } from "immer";
import type { Mail, MailAddress } from "../../core/records";
import { daysInMonth, type Moment, toDate } from "../shared/days";
import { domainLanguage } from "../shared/domainMessages";

export interface MailQuery {
  words: string[];
  from: string[];
  to: string[];
  subject: string[];
  category: string[];
  hasAttachment?: boolean;
  unread?: boolean;
  flagged?: boolean;
  /** YYYY-MM-DD. */
  after?: string;
  /** YYYY-MM-DD. */
  before?: string;
}

export interface MailSearchFields {
  from: string;
  to: string;
  subject: string;
  words: string;
  after: string;
  before: string;
  category: string;
  hasAttachment: boolean;
  unread: boolean;
  flagged: boolean;
}

export const EMPTY_MAIL_SEARCH: Readonly<MailSearchFields> = Object.freeze({
  from: "", to: "", subject: "", words: "", after: "", before: "", category: "",
  hasAttachment: false, unread: false, flagged: false,
});

type Key = "from" | "to" | "subject" | "category" | "has" | "is" | "after" | "before";

const KEYS: Readonly<Record<string, Key>> = {
  von: "from", from: "from",
  an: "to", to: "to", cc: "to",
  betreff: "subject", subject: "subject",
  kategorie: "category", category: "category",
  hat: "has", has: "has",
  ist: "is", is: "is",
  nach: "after", after: "after", ab: "after",
  vor: "before", before: "before", bis: "before",
};

const ATTACHMENT_WORDS = new Set(["anhang", "anhänge", "anlage", "attachment", "attachments"]);
const UNREAD_WORDS = new Set(["ungelesen", "unread"]);
const READ_WORDS = new Set(["gelesen", "read"]);
const FLAGGED_WORDS = new Set(["gekennzeichnet", "markiert", "flagged"]);

// A key with its colon before a quoted text, or a run of non-blank characters.
const TOKEN = /(?:([^\s"]*):)?"([^"]*)"|\S+/g;

/** The tokens of a query text; a quoted value loses its quotes and keeps its key. */
export function mailSearchTokens(text: string): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(TOKEN)) {
    if (m[2] !== undefined) out.push(m[1] !== undefined ? `${m[1]}:${m[2]}` : m[2]);
    else out.push(m[0]);
  }
  return out;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** A date of the query as YYYY-MM-DD: YYYY-M-D, D.M., D.M.YY or D.M.YYYY; null when unreadable. */
export function mailSearchDate(value: string, now: Moment = new Date()): string | null {
  let y: number;
  let m: number;
  let d: number;
  const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(value);
  const dotted = iso ? null : /^(\d{1,2})\.(\d{1,2})\.(\d{2}|\d{4})?$/.exec(value);
  if (iso) {
    [y, m, d] = [Number(iso[1]), Number(iso[2]), Number(iso[3])];
  } else if (dotted) {
    [d, m] = [Number(dotted[1]), Number(dotted[2])];
    const year = dotted[3];
    y = year === undefined ? toDate(now).getFullYear() : year.length === 2 ? 2000 + Number(year) : Number(year);
  } else {
    return null;
  }
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return null;
  return `${String(y).padStart(4, "0")}-${pad(m)}-${pad(d)}`;
}

function emptyQuery(): MailQuery {
  return { words: [], from: [], to: [], subject: [], category: [] };
}

/** Applies one keyed token; false when the token is a plain word after all. */
function applyKeyed(query: MailQuery, key: Key, value: string, now: Moment): boolean {
  switch (key) {
    case "has":
      if (!ATTACHMENT_WORDS.has(value)) return false;
      query.hasAttachment = true;
      return true;
    case "is":
      if (UNREAD_WORDS.has(value)) query.unread = true;
      else if (READ_WORDS.has(value)) query.unread = false;
      else if (FLAGGED_WORDS.has(value)) query.flagged = true;
      else return false;
      return true;
    case "after":
    case "before": {
      const day = mailSearchDate(value, now);
      if (!day) return false;
      query[key] = day;
      return true;
    }
    default:
      query[key].push(value);
      return true;
  }
}

export function parseMailSearch(text: string, now: Moment = new Date()): MailQuery {
  const query = emptyQuery();
  for (const token of mailSearchTokens(text)) {
    const colon = token.indexOf(":");
    const key = colon > 0 ? KEYS[token.slice(0, colon).toLowerCase()] : undefined;
    const value = key ? token.slice(colon + 1).trim().toLowerCase() : "";
    if (key && value && applyKeyed(query, key, value, now)) continue;
    const word = token.toLowerCase();
    if (word) query.words.push(word);
  }
  return query;
}

export function isEmptyMailQuery(query: MailQuery): boolean {
  return !query.words.length && !query.from.length && !query.to.length && !query.subject.length && !query.category.length
    && query.hasAttachment === undefined && query.unread === undefined && query.flagged === undefined
    && query.after === undefined && query.before === undefined;
}

// The lower-cased text a word of the query is looked for in, remembered per
// mail object: a list filter asks the same mails again on every key stroke.
// Drafts of a change are never remembered, as they may still change under the
// same object. The short fields of keyed terms are lower-cased when asked.
const textOf = new WeakMap<Mail, string>();

const party = (a: MailAddress | undefined) => `${a?.name ?? ""} ${a?.email ?? ""}`.toLowerCase();

function wordText(mail: Mail): string {
  let text = textOf.get(mail);
  if (text !== undefined) return text;
  text = [
    mail.subject ?? "", party(mail.from), ...mail.to.map(party), ...mail.cc.map(party), mail.body ?? "",
    ...mail.attachments.map((a) => a.name), ...(mail.categories ?? []),
  ].join("\n").toLowerCase();
  if (!isDraft(mail)) textOf.set(mail, text);
  return text;
}

const inParty = (term: string, list: readonly MailAddress[] | undefined) => !!list && list.some((a) => party(a).includes(term));

export function mailMatches(mail: Mail, query: MailQuery): boolean {
  if (query.hasAttachment && !mail.attachments.some((a) => !a.inline)) return false;
  if (query.unread !== undefined && (mail.direction !== "in" || mail.read === query.unread)) return false;
  if (query.flagged && !mail.flagged) return false;
  if (query.after !== undefined || query.before !== undefined) {
    const day = (mail.date ?? "").slice(0, 10);
    if (query.after !== undefined && day < query.after) return false;
    if (query.before !== undefined && day > query.before) return false;
  }
  if (query.from.length) {
    const from = party(mail.from);
    for (const t of query.from) if (!from.includes(t)) return false;
  }
  if (query.subject.length) {
    const subject = (mail.subject ?? "").toLowerCase();
    for (const t of query.subject) if (!subject.includes(t)) return false;
  }
  for (const t of query.to) if (!inParty(t, mail.to) && !inParty(t, mail.cc) && !inParty(t, mail.bcc)) return false;
  for (const t of query.category) if (!(mail.categories ?? []).some((c) => c.toLowerCase().includes(t))) return false;
  if (!query.words.length) return true;
  const text = wordText(mail);
  for (let i = 0; i < query.words.length; i++) if (!text.includes(query.words[i])) return false;
  return true;
}

const WORDS = {
  de: { from: "von", to: "an", subject: "betreff", category: "kategorie", has: "hat:anhang", unread: "ist:ungelesen", flagged: "ist:gekennzeichnet", after: "nach", before: "vor" },
  en: { from: "from", to: "to", subject: "subject", category: "category", has: "has:attachment", unread: "is:unread", flagged: "is:flagged", after: "after", before: "before" },
} as const;

const keyed = (key: string, value: string) => {
  const v = value.trim();
  if (!v) return "";
  return /\s/.test(v) ? `${key}:"${v}"` : `${key}:${v}`;
};

/** The search form's fields as query text, with the keys of the current language. */
export function formatMailSearch(fields: Partial<MailSearchFields>): string {
  const w = WORDS[domainLanguage()];
  const f = { ...EMPTY_MAIL_SEARCH, ...fields };
  return [
    f.words.trim(),
    keyed(w.from, f.from),
    keyed(w.to, f.to),
    keyed(w.subject, f.subject),
    keyed(w.category, f.category),
    f.hasAttachment ? w.has : "",
    f.unread ? w.unread : "",
    f.flagged ? w.flagged : "",
    keyed(w.after, f.after),
    keyed(w.before, f.before),
  ].filter(Boolean).join(" ");
}

/** A query text back as the search form's fields. */
export function mailSearchFields(text: string, now: Moment = new Date()): MailSearchFields {
  const q = parseMailSearch(text, now);
  return {
    from: q.from.join(" "),
    to: q.to.join(" "),
    subject: q.subject.join(" "),
    words: q.words.join(" "),
    after: q.after ?? "",
    before: q.before ?? "",
    category: q.category[0] ?? "",
    hasAttachment: q.hasAttachment === true,
    unread: q.unread === true,
    flagged: q.flagged === true,
  };
}
