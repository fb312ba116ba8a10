// The "no reply" rule: my own mails to people outside the company that
// nobody answered within some days, and the list of those I have settled.
import type { AppState, Mail } from "../../core/records";
import { mailIndex } from "../../core/indexes";
import { DAY_MS, type Moment, toMs } from "../shared/days";
import { ensurePersonalSetup } from "../setup/setup";
import { companyDomain, isDraftMail, isTrashedMail } from "./mailBasics";

export const NO_REPLY_DAYS = 3;
/** Settled marks older than this are forgotten on the next mark. */
const DONE_KEPT_DAYS = 180;

interface NoReplySettings { days?: number; done?: Record<string, string> }

function settingsOf(state: AppState): NoReplySettings {
  const raw = state.personalSetup?.[state.me]?.noReply;
  return raw && typeof raw === "object" ? (raw as NoReplySettings) : {};
}

/** The key under which a mail is settled: its internet message id, else its id. */
export function noReplyKey(mail: Pick<Mail, "id" | "internetMessageId">): string {
  return mail.internetMessageId || mail.id;
}

export function noReplyDays(state: AppState): number {
  const days = settingsOf(state).days;
  return typeof days === "number" && Number.isFinite(days) && days > 0 ? days : NO_REPLY_DAYS;
}

/**
 * Per conversation, the mail of mine that still waits for an answer: my
 * newest outgoing mail in one of the mailboxes that went to someone outside
 * the company, newer than every incoming mail, sent at least the set number
 * of days ago and not settled.
 */
export function noReplyMails(state: AppState, conversationIds: Iterable<string>, mailboxIds: readonly string[], now: Moment = new Date()): Map<string, Mail> {
  const out = new Map<string, Mail>();
  const boxes = new Set(mailboxIds);
  const suffix = `@${companyDomain(state).toLowerCase()}`;
  const done = settingsOf(state).done ?? {};
  const latest = toMs(now) - noReplyDays(state) * DAY_MS;
  const index = mailIndex(state);
  for (const id of conversationIds) {
    const mails = index ? index.byConversation.get(id) ?? [] : state.mails.filter((m) => m.conversationId === id);
    let incoming = -Infinity;
    let candidate: Mail | undefined;
    let candidateAt = -Infinity;
    for (const m of mails) {
      if (isDraftMail(m)) continue;
      const at = toMs(m.date);
      if (m.direction === "in") {
        if (at > incoming) incoming = at;
        continue;
      }
      if (!boxes.has(m.mailboxId) || m.shared || isTrashedMail(m) || at <= candidateAt) continue;
      if (![...m.to, ...m.cc].some((r) => !(r.email ?? "").trim().toLowerCase().endsWith(suffix))) continue;
      candidate = m;
      candidateAt = at;
    }
    if (candidate && candidateAt > incoming && candidateAt <= latest && !(noReplyKey(candidate) in done)) out.set(id, candidate);
  }
  return out;
}

/** Settles the given mails; marks older than 180 days are dropped first. */
export function markNoReplyDone(draft: AppState, mails: readonly Pick<Mail, "id" | "internetMessageId">[], now: Moment = new Date()): void {
  const setup = ensurePersonalSetup(draft);
  const current = settingsOf(draft);
  const oldest = toMs(now) - DONE_KEPT_DAYS * DAY_MS;
  const done: Record<string, string> = {};
  for (const [key, at] of Object.entries(current.done ?? {})) if (toMs(at) >= oldest) done[key] = at;
  const at = new Date(toMs(now)).toISOString();
  for (const mail of mails) done[noReplyKey(mail)] = at;
  setup.noReply = { ...current, done };
}

/** Stores the days after which a mail counts as unanswered; the default is not stored. */
export function setNoReplyDays(draft: AppState, days: number): void {
  const setup = ensurePersonalSetup(draft);
  const next: NoReplySettings = { ...settingsOf(draft) };
  if (days === NO_REPLY_DAYS) delete next.days;
  else next.days = days;
  if (next.days === undefined && next.done === undefined) delete setup.noReply;
  else setup.noReply = next;
}
