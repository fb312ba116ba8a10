// The mail composer as far as a draft needs it: sender, recipients, subject,
// body and attachments, kept safe while the user types. Every edit reaches the
// draft journal and the state 300 ms later (and at once when the page hides or
// the program closes), so a crash between two saves of the state loses nothing.
// Send hands the mail to the store as a sent mail; the outbound queue holds it 10 s, and the
// toast's undo turns it back into a draft while it waits. Placeholders, the forgotten-attachment
// question, signatures and recipient suggestions are not here yet.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { Send, X } from 'lucide-react';
import type { AppState, MailAddress, MailAttachment } from '../state/core/records';
import { kitStore } from '../kit/storeLink';
import { formatTime } from '../state/core/format';
import { checkRecipients, discardDraft, sendMail } from '../state/domain/mail/mailActions';
import { senderChoices } from '../state/domain/mail/drafts';
import { shortcutLabel } from '../kit/shortcut';
import { t } from '../shell/lang';
import { FramePart, showToast } from '../layout/frame';
import { AUTOSAVE_MS, journalDrop, journalDropSaved, newJournalKey, onFlushDrafts, saveDraftNow, storeMode, type JournalDraft } from './draftJournal';
import { cancelSend, SEND_UNDO_MS } from './sendUndo';
import './composer.css';

export interface ComposerValues {
  id?: string;
  mailboxId: string;
  to: MailAddress[];
  subject: string;
  body: string;
  attachments: MailAttachment[];
  conversationId?: string;
  projectId?: string;
}

/** The first personal mailbox of mine, else the first choice. */
export function defaultSender(state: AppState): string {
  const choices = senderChoices(state);
  return (choices.find((b) => b.kind === 'personal') ?? choices[0])?.id ?? '';
}

/** Splits at ",", ";" and line breaks outside double quotes and angle brackets. */
function recipientPieces(text: string): string[] {
  const pieces: string[] = [];
  let piece = '';
  let quoted = false;
  let angled = false;
  for (const ch of text) {
    if (ch === '"') quoted = !quoted;
    else if (ch === '<' && !quoted) angled = true;
    else if (ch === '>' && !quoted) angled = false;
    if (!quoted && !angled && (ch === ',' || ch === ';' || ch === '\n')) {
      pieces.push(piece);
      piece = '';
    } else piece += ch;
  }
  pieces.push(piece);
  return pieces;
}

/**
 * Recipients typed as text: each piece is "Name <address>" or a bare address,
 * and the name falls back to the address. An address given twice counts once.
 */
export function parseRecipients(text: string): MailAddress[] {
  const out: MailAddress[] = [];
  for (const raw of recipientPieces(text)) {
    const piece = raw.replace(/\t/g, ' ').trim().replace(/^mailto:/i, '').trim();
    if (!piece) continue;
    const angled = /^(.*)<([^<>]+)>\s*$/.exec(piece);
    const email = (angled ? angled[2] : piece).trim();
    const name = (angled ? angled[1] : '').trim().replace(/^["'“„”](.*)["'“”]$/, '$1').trim();
    if (out.some((a) => a.email.toLowerCase() === email.toLowerCase())) continue;
    out.push({ name: name || email, email });
  }
  return out;
}

export function recipientsText(list: readonly MailAddress[]): string {
  return list.map((a) => (a.name && a.name !== a.email ? `${a.name} <${a.email}>` : a.email)).join(', ');
}

export function hasContent(v: Pick<ComposerValues, 'to' | 'subject' | 'body' | 'attachments'>): boolean {
  return v.to.length > 0 || v.subject.trim() !== '' || v.body.trim() !== '' || v.attachments.length > 0;
}

/** The reason a send failed, as the outbound queue recorded it ({at, text}). */
function sendErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  const text = error && typeof error === 'object' ? (error as { text?: unknown }).text : undefined;
  return typeof text === 'string' ? text : '';
}

export interface MailComposerProps {
  initial: ComposerValues;
  /** The place's project: the draft's project when its conversation has none. */
  projectId?: string | null;
  onClose(): void;
}

export function MailComposer({ initial, projectId, onClose }: MailComposerProps) {
  const [values, setValues] = useState<ComposerValues>(initial);
  const [toText, setToText] = useState(() => recipientsText(initial.to));
  const [savedAt, setSavedAt] = useState<Date | null>(null);
  const key = useMemo(() => newJournalKey(), []);
  const latest = useRef(values);
  const changes = useRef(0);
  const saved = useRef(0);
  const closed = useRef(false);
  const id = useRef(initial.id);
  latest.current = values;

  const draftOf = useCallback(
    (v: ComposerValues): JournalDraft => ({
      id: id.current,
      mailboxId: v.mailboxId,
      to: v.to,
      subject: v.subject,
      body: v.body,
      attachments: v.attachments,
      conversationId: v.conversationId,
      projectId: v.projectId ?? projectId ?? undefined,
    }),
    [projectId],
  );

  const save = useCallback(
    (force = false): void => {
      if (closed.current) return;
      const v = latest.current;
      if (!force && changes.current === saved.current) return;
      if (!force && !hasContent(v)) return;
      id.current = saveDraftNow(key, draftOf(v)) || id.current;
      saved.current = changes.current;
      setSavedAt(new Date());
    },
    [key, draftOf],
  );

  const edit = (patch: Partial<ComposerValues>) => {
    changes.current += 1;
    setValues((v) => ({ ...v, ...patch }));
  };

  // Saves 300 ms after the last edit.
  useEffect(() => {
    if (changes.current === saved.current) return undefined;
    const timer = setTimeout(() => save(), AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [values, save]);

  useEffect(() => onFlushDrafts(() => save()), [save]);

  // Leaving without closing (another tab, another place) keeps the draft.
  useEffect(
    () => () => {
      if (closed.current) return;
      save();
      closed.current = true;
      void journalDropSaved(key);
    },
    [key, save],
  );

  const close = () => {
    const v = latest.current;
    const edited = changes.current > 0 || id.current !== undefined;
    if (edited && hasContent(v)) {
      save(true);
      const mailId = id.current;
      showToast(t('mail.savedAsDraft'), {
        label: t('common.discard'),
        run: () => {
          if (mailId) kitStore().mutate('mail.draftDiscarded', (s) => discardDraft(s, mailId));
        },
      });
    }
    closed.current = true;
    void journalDropSaved(key);
    onClose();
  };

  const discard = () => {
    const mailId = id.current;
    closed.current = true;
    journalDrop(key);
    if (mailId && kitStore().getState().mails.some((m) => m.id === mailId)) {
      kitStore().mutate('mail.draftDiscarded', (s) => discardDraft(s, mailId));
      showToast(t('mail.draftDiscarded'));
    }
    onClose();
  };

  const send = () => {
    if (closed.current) return;
    const v = latest.current;
    const problem = checkRecipients(v)[0];
    if (problem) {
      showToast(problem);
      return;
    }
    const demo = storeMode() === 'demo';
    // Saved as a draft first, so that undoing the send in the demo brings the draft back, not nothing.
    save(true);
    let mailId = '';
    // Only the demo takes a send back through the store; a real one goes back through the queue.
    kitStore().mutate('mail.emailSent', (s) => void (mailId = sendMail(s, draftOf(v))), { undoable: demo });
    if (!mailId) return;
    const undo = demo ? kitStore().undoThis() : () => void cancelSend(mailId);
    closed.current = true;
    void journalDropSaved(key);
    const join = v.to.map((a) => a.name || a.email).join(', ');
    showToast(t(demo ? 'mail.sentTo2' : 'mail.sending', { join }), { label: t('common.undo'), run: undo }, undefined, SEND_UNDO_MS);
    onClose();
  };

  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && !e.defaultPrevented) {
      e.preventDefault();
      send();
      return;
    }
    if (e.key === 'Escape' && !e.defaultPrevented && !(e.target as HTMLElement).closest('.app-dialog')) {
      e.preventDefault();
      close();
    }
  };

  // Focus starts in To when it is empty, in the subject when only that is missing, else in the body.
  const toRef = useRef<HTMLInputElement>(null);
  const subjectRef = useRef<HTMLInputElement>(null);
  const bodyRef = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const first = initial.to.length === 0 ? toRef.current : initial.subject.trim() === '' ? subjectRef.current : bodyRef.current;
    first?.focus();
  }, [initial]);

  const senders = senderChoices(kitStore().getState());
  const title = id.current ? t('common.draft') : t('mail.newMessage');
  // A send that failed in Outlook left the mail in Drafts with its reason.
  const sendError = sendErrorText(initial.id ? kitStore().getState().mails.find((m) => m.id === initial.id)?.sendError : undefined);
  const sendTip = `${t('common.send')} (${shortcutLabel('Mod Enter')})`;
  return (
    <section className="composer" aria-label={title} onKeyDown={onKeyDown} data-testid="composer">
      <header className="composer-head">
        <h2>{title}</h2>
        <button type="button" className="app-icon-btn" aria-label={t('common.close')} title={t('common.close')} onClick={close}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      {sendError && (
        <p className="composer-error" role="alert">
          {`${t('mail.notSent')}: ${sendError}`}
        </p>
      )}
      <div className="composer-fields">
        <label className="composer-field">
          <span>{t('common.from')}</span>
          <select className="app-input" value={values.mailboxId} onChange={(e) => edit({ mailboxId: e.target.value })}>
            {senders.map((b) => (
              <option key={b.id} value={b.id}>
                {`${b.kind === 'shared' ? kitStore().getState().company?.name || b.name : b.name} <${b.address}>`}
              </option>
            ))}
          </select>
        </label>
        <label className="composer-field">
          <span>{t('mail.to')}</span>
          <input
            ref={toRef}
            className="app-input"
            value={toText}
            onChange={(e) => {
              setToText(e.target.value);
              edit({ to: parseRecipients(e.target.value) });
            }}
            onBlur={() => setToText(recipientsText(latest.current.to))}
          />
        </label>
        <label className="composer-field">
          <span>{t('common.subject')}</span>
          <input ref={subjectRef} className="app-input" value={values.subject} onChange={(e) => edit({ subject: e.target.value })} />
        </label>
      </div>
      <textarea
        ref={bodyRef}
        className="app-input composer-body"
        aria-label={t('common.message')}
        value={values.body}
        onChange={(e) => edit({ body: e.target.value })}
      />
      {/* The files area's attachment row (picked files, project files, cards). */}
      <FramePart
        name="draft-attachments"
        attachments={values.attachments}
        projectId={values.projectId ?? projectId ?? null}
        conversationId={values.conversationId}
        onChange={(attachments: MailAttachment[]) => edit({ attachments })}
      />
      <footer className="composer-foot">
        <button type="button" className="app-btn is-primary composer-send" title={sendTip} aria-keyshortcuts="Control+Enter" onClick={send}>
          <Send size={15} aria-hidden="true" /> {t('common.send')}
        </button>
        <span className="composer-saved" aria-live="polite">
          {savedAt ? t('mail.saved', { time: formatTime(savedAt) }) : ''}
        </span>
        <button type="button" className="app-btn" onClick={() => save(true)}>
          {t('mail.saveDraft')}
        </button>
        <button type="button" className="app-btn is-ghost" onClick={discard}>
          {t('common.discard')}
        </button>
      </footer>
    </section>
  );
}
