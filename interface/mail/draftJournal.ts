// The mail draft journal: every open draft lives in browser storage from the
// moment it changes, so a crash, a closed window or a reload between two
// saves of the state loses nothing. Drafts go into the state on demand, and
// the start restores the ones the state lacks.
//
// An entry leaves the journal only once the state holding its draft has been
// saved: a failed save keeps it, so the next start can still restore it.
import type { AppState, Mail, MailAddress, MailAttachment } from '../state/core/records';
import type { MutateOptions, Recipe } from '../state/core/storeCore';
import { saveDraft, type Draft } from '../state/domain/mail/mailActions';

export const JOURNAL_KEY = 'dv.mail.draftJournal';
/** The composer's delay between a change and `journalPut`. */
export const AUTOSAVE_MS = 300;
/** How long a kept entry waits before dropping it is tried again after a failed save. */
const RETRY_DROP_MS = 10_000;

export interface JournalDraft {
  id?: string;
  mailboxId: string;
  subject?: string;
  body?: string;
  to?: MailAddress[];
  cc?: MailAddress[];
  bcc?: MailAddress[];
  attachments?: MailAttachment[];
  conversationId?: string;
  inReplyTo?: string;
  projectId?: string;
}

export interface JournalEntry {
  key: string;
  at: string;
  me: string;
  mode: string;
  owner: string;
  draft: JournalDraft;
}

export type Journal = Record<string, JournalEntry>;

export interface JournalDeps {
  getState(): AppState;
  mutate(label: string, recipe: Recipe, options?: MutateOptions): void;
  persistNow(): Promise<void>;
  /** Whether the store's last save failed. */
  saveFailing(): boolean;
  getMode(): string;
  uid(prefix: string): string;
  owner(): string;
  storage(): Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  toast(text: string): void;
  t(key: string, vars?: Record<string, string | number>): string;
  setTimer?(run: () => void, ms: number): unknown;
}

let deps: JournalDeps | null = null;
const memory = new Map<string, string>();
const flushListeners = new Set<() => void>();

export function bindDraftJournal(next: JournalDeps): void {
  deps = next;
}

/** The store's mode ("demo", "real", …): a send is taken back differently in the demo. */
export function storeMode(): string {
  return need().getMode();
}

function need(): JournalDeps {
  if (!deps) throw new Error('draft journal not bound');
  return deps;
}

/** Local storage when the page has it, else a map for the page's life. */
function store(): Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> {
  try {
    const s = deps?.storage();
    if (s) return s;
  } catch {
    // fall through to the page's map
  }
  return {
    getItem: (k) => memory.get(k) ?? null,
    setItem: (k, v) => void memory.set(k, v),
    removeItem: (k) => void memory.delete(k),
  };
}

export function newJournalKey(): string {
  return need().uid('entwurf');
}

export function readJournal(): Journal {
  try {
    const text = store().getItem(JOURNAL_KEY);
    if (!text) return {};
    const parsed = JSON.parse(text) as unknown;
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    const out: Journal = {};
    for (const [k, v] of Object.entries(parsed as Record<string, unknown>)) {
      const e = v as Partial<JournalEntry> | null;
      if (e && typeof e === 'object' && typeof e.at === 'string' && e.draft && typeof e.draft === 'object') out[k] = { ...(e as JournalEntry), key: k };
    }
    return out;
  } catch {
    return {};
  }
}

function writeJournal(journal: Journal): void {
  try {
    if (Object.keys(journal).length === 0) store().removeItem(JOURNAL_KEY);
    else store().setItem(JOURNAL_KEY, JSON.stringify(journal));
  } catch {
    // Unwritable storage behaves as an empty journal; the composer never sees it.
  }
}

export function journalPut(key: string, draft: JournalDraft, now: Date = new Date()): void {
  try {
    const d = need();
    const journal = readJournal();
    journal[key] = { key, at: now.toISOString(), me: d.getState().me, mode: d.getMode(), owner: d.owner(), draft: structuredClone(draft) };
    writeJournal(journal);
  } catch {
    // see writeJournal
  }
}

export function journalDrop(key: string): void {
  const journal = readJournal();
  if (!(key in journal)) return;
  delete journal[key];
  writeJournal(journal);
}

/**
 * Drops the entry once the store has saved the state that holds its draft.
 * When that save failed the entry stays (and dropping is tried again later),
 * unless it was written again meanwhile, which makes it the newer word anyway.
 */
export function journalDropSaved(key: string): Promise<void> {
  const at = readJournal()[key]?.at;
  if (at === undefined) return Promise.resolve();
  return dropWhenSaved([[key, at]]);
}

async function dropWhenSaved(entries: ReadonlyArray<readonly [string, string]>): Promise<void> {
  const d = need();
  try {
    await d.persistNow();
  } catch {
    // counted as failed below
  }
  let failed = true;
  try {
    failed = d.saveFailing();
  } catch {
    failed = true;
  }
  const journal = readJournal();
  const left = entries.filter(([key, at]) => journal[key]?.at === at);
  if (!failed) {
    for (const [key] of left) delete journal[key];
    writeJournal(journal);
    return;
  }
  if (left.length) (d.setTimer ?? setTimeout)(() => void dropWhenSaved(left), RETRY_DROP_MS);
}

/** Writes the draft into the journal and the state; answers the draft's mail id. */
export function saveDraftNow(key: string, draft: JournalDraft, label = 'mail.draftSaved', now: Date = new Date()): string {
  const d = need();
  journalPut(key, draft, now);
  let id = draft.id ?? '';
  d.mutate(
    label,
    (s) => {
      id = saveDraft(s, draft as Draft, now);
    },
    { undoable: false },
  );
  if (id && id !== draft.id) journalPut(key, { ...draft, id }, now);
  void d.persistNow().catch(() => undefined);
  return id;
}

export function onFlushDrafts(listener: () => void): () => void {
  flushListeners.add(listener);
  return () => void flushListeners.delete(listener);
}

/** Every open composer saves its draft now. */
export function flushOpenDrafts(): void {
  for (const l of [...flushListeners]) {
    try {
      l();
    } catch (e) {
      console.warn('Entwurf nicht gesichert', e);
    }
  }
}

let pageHooked = false;
/** Flushes the open drafts when the page goes away or is hidden. */
export function hookPageEvents(win: Window = window): void {
  if (pageHooked) return;
  pageHooked = true;
  win.addEventListener('pagehide', () => flushOpenDrafts());
  win.document.addEventListener('visibilitychange', () => {
    if (win.document.visibilityState === 'hidden') flushOpenDrafts();
  });
}

const addressKey = (list: readonly MailAddress[] | undefined) => (list ?? []).map((a) => a.email.trim().toLowerCase()).join('\n');
const attachmentKey = (list: readonly { id: string }[] | undefined) => (list ?? []).map((a) => a.id).join('\n');

function sameAsMail(mail: Mail, draft: JournalDraft): boolean {
  return (
    mail.mailboxId === draft.mailboxId &&
    (mail.subject ?? '') === (draft.subject ?? '') &&
    (mail.body ?? '') === (draft.body ?? '') &&
    addressKey(mail.to) === addressKey(draft.to) &&
    addressKey(mail.cc) === addressKey(draft.cc) &&
    addressKey(mail.bcc) === addressKey(draft.bcc) &&
    attachmentKey(mail.attachments) === attachmentKey(draft.attachments)
  );
}

function needsNoRestore(state: AppState, entry: JournalEntry): boolean {
  const id = entry.draft.id;
  if (!id) return false;
  const mail = state.mails.find((m) => m.id === id);
  if (!mail) return false;
  if (!mail.isDraft) return true;
  if (Date.parse(mail.date) > Date.parse(entry.at)) return true;
  return sameAsMail(mail, entry.draft);
}

/** Restores the drafts the state lacks; answers how many. */
export function recoverDrafts(options: { skipOwner?: string; onlyOwner?: string } = {}): number {
  const d = need();
  const journal = readJournal();
  const state = d.getState();
  const mode = d.getMode();
  const considered = Object.values(journal).filter(
    (e) => e.me === state.me && e.mode === mode && e.owner !== options.skipOwner && (options.onlyOwner === undefined || e.owner === options.onlyOwner),
  );
  if (considered.length === 0) return 0;
  const restore = considered.filter((e) => !needsNoRestore(state, e) && state.mailboxes.some((b) => b.id === e.draft.mailboxId));
  const seen = considered.map((e) => [e.key, e.at] as const);
  if (restore.length === 0) {
    // The state holds them already, but perhaps only in memory: with its saves failing, the
    // entries are all that would survive a crash.
    void dropWhenSaved(seen);
    return 0;
  }
  d.mutate(
    'mail.draftSaved',
    (s) => {
      for (const e of restore) saveDraft(s, e.draft as Draft, new Date(e.at));
    },
    { undoable: false },
  );
  const one = restore[0].draft.subject?.trim();
  d.toast(restore.length === 1 ? d.t('mail.draftRestored', { subject: one || d.t('common.noSubject') }) : d.t('mail.draftsRestored', { count: restore.length }));
  void dropWhenSaved(seen);
  return restore.length;
}
