// The mail tab as far as drafts go: the place's drafts, a new mail, and the
// composer in the right-hand pane. The conversation list is not built yet.
import { useMemo, useRef, useState } from 'react';
import { FilePen, PenSquare } from 'lucide-react';
import type { AppState, Mail } from '../state/core/records';
import { myDrafts, senderChoices, type DraftRow } from '../state/domain/mail/drafts';
import { kitStore, useKitState } from '../kit/storeLink';
import { formatDateTime } from '../state/core/format';
import { conversationProject } from '../state/domain/mail/mailBasics';
import { t, useLang } from '../shell/lang';
import { useNarrow } from '../kit/primitives';
import type { ViewProps } from '../layout/frame';
import { registerMailMessages } from './messages';
import { defaultSender, MailComposer, type ComposerValues } from './MailComposer';
import './composer.css';

registerMailMessages();

/** The drafts of my mailboxes that belong to the place: a project's own, or all of mine. */
export function placeDrafts(state: AppState, projectId: string | null): DraftRow[] {
  const drafts = myDrafts(state);
  return projectId ? drafts.filter((m) => conversationProject(state, m.conversationId) === projectId) : drafts;
}

function valuesOf(mail: Mail): ComposerValues {
  return {
    id: mail.id,
    mailboxId: mail.mailboxId,
    to: mail.to ?? [],
    subject: mail.subject ?? '',
    body: mail.body ?? '',
    attachments: mail.attachments ?? [],
    conversationId: mail.conversationId,
  };
}

export default function MailTab({ projectId }: ViewProps) {
  useLang();
  const narrow = useNarrow();
  const state = useKitState();
  const drafts = useMemo(() => placeDrafts(state, projectId), [state, projectId]);
  const [open, setOpen] = useState<{ n: number; values: ComposerValues } | null>(null);
  const newButton = useRef<HTMLButtonElement>(null);
  const opener = useRef<string | null>(null);
  const openDraft = (row: DraftRow) => {
    const mail = kitStore().getState().mails.find((m) => m.id === row.id);
    if (mail) start(valuesOf(mail));
  };
  const start = (values: ComposerValues) => {
    opener.current = values.id ?? null;
    setOpen((o) => ({ n: (o?.n ?? 0) + 1, values }));
  };
  // Focus goes back to the row or button that opened the composer (the narrow layout drew it anew).
  const closed = () => {
    setOpen(null);
    requestAnimationFrame(() => {
      const row = [...document.querySelectorAll<HTMLElement>('.mailtab-draft')].find((b) => b.dataset.id === opener.current);
      (row ?? newButton.current)?.focus();
    });
  };
  const newMail = () =>
    start({ mailboxId: defaultSender(kitStore().getState()), to: [], subject: '', body: '', attachments: [], projectId: projectId ?? undefined });
  const canWrite = senderChoices(kitStore().getState()).length > 0;

  const list = (
    <div className="mailtab-list">
      <div className="mailtab-bar">
        <button ref={newButton} type="button" className="app-btn is-primary" onClick={newMail} disabled={!canWrite}>
          <PenSquare size={15} aria-hidden="true" /> {t('mail.newMessage')}
        </button>
      </div>
      {drafts.length > 0 && (
        <section aria-labelledby="mailtab-drafts">
          <h3 id="mailtab-drafts" className="mailtab-head">
            {t('common.drafts')}
          </h3>
          <ul className="mailtab-drafts">
            {drafts.map((m) => (
              <li key={m.id}>
                <button type="button" className="mailtab-draft" data-id={m.id} aria-current={open?.values.id === m.id || undefined} onClick={() => openDraft(m)}>
                  <FilePen size={15} aria-hidden="true" />
                  <span className="mailtab-subject">{m.subject?.trim() || t('common.noSubject')}</span>
                  <span className="mailtab-date">{formatDateTime(m.date)}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
  // One tree for both widths, so crossing the narrow width keeps the open composer as it is.
  const alone = narrow && open !== null;
  return (
    <div className={`mailtab${open ? ' has-pane' : ''}${alone ? ' is-narrow' : ''}`}>
      {!alone && list}
      {open && (
        <div className="mailtab-pane">
          <MailComposer key={open.n} initial={open.values} projectId={projectId} onClose={closed} />
        </div>
      )}
    </div>
  );
}
