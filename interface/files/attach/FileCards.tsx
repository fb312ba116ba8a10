// Calendar invitations (.ics) and contact cards (.vcf) in an attachment, shown
// as the events and contacts they hold, each ready to be taken over.
import { useEffect, useState } from 'react';
import { CalendarPlus, UserPlus, Video } from 'lucide-react';
import type { AppState, MailAttachment } from '../../state/core/records';
import { createEvent } from '../../state/domain/calendar/calendar';
import { importContacts } from '../../state/domain/contacts/contacts';
import { parseVCards, type CardFields } from '../../state/domain/contacts/vcard';
import { formatDate, formatTime } from '../../state/core/format';
import { DialogFrame } from '../../kit/primitives';
import { kitStore, useKitState } from '../../kit/storeLink';
import { navigate, openExternal, toast } from '../../kit/shellLinks';
import { t } from '../../shell/lang';
import { registerFilesMessages } from '../messages';
import { registerFilesViewMessages } from '../view/messages';
import { loadBlob } from '../blobs';
import { readCalendarFile, teamsLink, type CalendarFileEvent } from './calendarFile';

registerFilesMessages();
registerFilesViewMessages();

export type CardKind = 'ics' | 'vcf';

export function cardKind(name: string, mime: string): CardKind | null {
  const lower = name.toLowerCase();
  const type = mime.toLowerCase();
  if (lower.endsWith('.ics') || type === 'text/calendar') return 'ics';
  if (lower.endsWith('.vcf') || type === 'text/vcard' || type === 'text/x-vcard') return 'vcf';
  return null;
}

/** The text of an attachment whose content is here (text or a stored blob). */
export async function attachmentText(attachment: MailAttachment): Promise<string> {
  const content = attachment.content as { type?: string; text?: string; key?: string } | undefined;
  if (content?.type === 'text') return content.text ?? '';
  if (content?.type === 'blob' && content.key) return (await (await loadBlob(content.key))?.text()) ?? '';
  return '';
}

/** A user's event with the same trimmed title and the same start counts as taken over already. */
export function takenOver(state: AppState, event: Pick<CalendarFileEvent, 'title' | 'start'>): string | null {
  const title = event.title.trim();
  const start = Date.parse(event.start);
  return state.events.find((e) => e.ownerId === state.me && e.title.trim() === title && Date.parse(e.start) === start)?.id ?? null;
}

const showInCalendar = (id: string) => ({ label: t('common.showInCalendar'), run: () => navigate({ scope: 'personal', projectId: null, tab: 'calendar', item: id }) });

function EventCard({ event }: { event: CalendarFileEvent }) {
  const state = useKitState();
  const have = takenOver(state, event);
  const join = teamsLink(event);
  const add = () => {
    let id = '';
    kitStore().mutate(t('mailview.added'), (d) => {
      id = createEvent(d, { title: event.title, start: event.start, end: event.end, allDay: event.allDay || undefined, location: event.location || undefined, description: event.description || undefined, response: 'accepted' });
    });
    toast(t('mailview.added'), showInCalendar(id));
  };
  const start = new Date(event.start);
  return (
    <li className="fc-card">
      <strong>{event.title || t('common.noSubject')}</strong>
      <span>
        {formatDate(start, { weekday: true, year: true })}
        {!event.allDay && ` · ${formatTime(start)}–${formatTime(new Date(event.end))}`}
      </span>
      {event.location && <span className="fc-muted">{event.location}</span>}
      {event.organizer && <span className="fc-muted">{event.organizer.name || event.organizer.email}</span>}
      {event.recurring && <span className="fc-note">{t('mailview.icsRecurring')}</span>}
      {event.cancelled && <span className="fc-note is-danger">{t('mailview.icsCancelled')}</span>}
      <span className="fc-actions">
        {have ? (
          <>
            <span className="fc-muted">{t('mailview.inCalendar')}</span>
            <button type="button" className="app-btn" onClick={() => showInCalendar(have).run()}>
              {t('common.showInCalendar')}
            </button>
          </>
        ) : (
          !event.cancelled && (
            <button type="button" className="app-btn is-primary" onClick={add}>
              <CalendarPlus size={15} aria-hidden="true" /> {t('mailview.addToCalendar')}
            </button>
          )
        )}
        {join && (
          <button type="button" className="app-btn" onClick={() => openExternal(join)}>
            <Video size={15} aria-hidden="true" /> {t('mailview.teamsJoin')}
          </button>
        )}
      </span>
    </li>
  );
}

/** Each card of a contact file with its own text, so one card can be imported alone. */
export function contactCards(text: string): { card: CardFields; text: string }[] {
  const out: { card: CardFields; text: string }[] = [];
  for (const block of text.match(/BEGIN:VCARD[\s\S]*?END:VCARD/gi) ?? []) {
    const [card] = parseVCards(block);
    if (card) out.push({ card, text: block });
  }
  return out;
}

/** The contact sharing an address with the card, and whether the card would add anything to it. */
export function cardMatch(state: AppState, card: CardFields): { id: string | null; complete: boolean } {
  const lower = card.emails.map((e) => e.toLowerCase());
  const contact = state.contacts.find((c) => c.emails.some((e) => lower.includes(e.toLowerCase())));
  if (!contact) return { id: null, complete: false };
  const emails = new Set(contact.emails.map((e) => e.toLowerCase()));
  const complete = lower.every((e) => emails.has(e)) && card.phones.every((p) => contact.phones.includes(p));
  return { id: contact.id, complete };
}

const showContact = (id: string) => ({ label: t('mailview.showContact'), run: () => navigate({ scope: 'personal', projectId: null, tab: 'contacts', item: id }) });

function ContactCard({ card, text }: { card: CardFields; text: string }) {
  const state = useKitState();
  const match = cardMatch(state, card);
  const save = () => {
    let found: string | null = null;
    kitStore().mutate(t('mailview.contactSaved'), (d) => {
      importContacts(d, text, { ownerId: d.me });
      const lower = card.emails.map((e) => e.toLowerCase());
      found = d.contacts.find((c) => c.emails.some((e) => lower.includes(e.toLowerCase())))?.id ?? d.contacts[d.contacts.length - 1]?.id ?? null;
    });
    const id = found as string | null;
    toast(t(match.id ? 'mailview.contactUpdated' : 'mailview.contactSaved'), id ? showContact(id) : undefined);
  };
  return (
    <li className="fc-card">
      <strong>{card.name}</strong>
      {card.organization && <span className="fc-muted">{card.organization}</span>}
      {card.emails.map((e) => (
        <span key={e}>{e}</span>
      ))}
      {card.phones.map((p) => (
        <span key={p}>{p}</span>
      ))}
      <span className="fc-actions">
        {match.complete ? (
          <span className="fc-muted">{t('mailview.contactExists')}</span>
        ) : (
          <button type="button" className="app-btn is-primary" onClick={save}>
            <UserPlus size={15} aria-hidden="true" /> {t(match.id ? 'mailview.updateContact' : 'mailview.saveContact')}
          </button>
        )}
        {match.id && (
          <button type="button" className="app-btn" onClick={() => showContact(match.id!).run()}>
            {t('mailview.showContact')}
          </button>
        )}
      </span>
    </li>
  );
}

export function CalendarFileView({ text }: { text: string }) {
  const events = readCalendarFile(text);
  if (!events.length) return <p className="fc-empty">{t('mailview.icsEmpty')}</p>;
  return (
    <ul className="fc-list">
      {events.map((e, i) => (
        <EventCard key={`${e.uid}-${i}`} event={e} />
      ))}
    </ul>
  );
}

export function ContactFileView({ text }: { text: string }) {
  const cards = contactCards(text);
  if (!cards.length) return <p className="fc-empty">{t('mailview.vcfEmpty')}</p>;
  return (
    <ul className="fc-list">
      {cards.map((c, i) => (
        <ContactCard key={i} card={c.card} text={c.text} />
      ))}
    </ul>
  );
}

/** An attachment's invitation or contact cards in a dialog. */
export function CardFileDialog({ attachment, kind, onClose }: { attachment: MailAttachment; kind: CardKind; onClose(): void }) {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void attachmentText(attachment).then(
      (x) => live && setText(x),
      () => live && setText(''),
    );
    return () => {
      live = false;
    };
  }, [attachment]);
  return (
    <DialogFrame title={t(kind === 'ics' ? 'mailview.icsTitle' : 'mailview.vcfTitle')} width={480} onClose={onClose} className="fc-dialog">
      <p className="fc-muted">{attachment.name}</p>
      {text === null ? null : kind === 'ics' ? <CalendarFileView text={text} /> : <ContactFileView text={text} />}
    </DialogFrame>
  );
}
