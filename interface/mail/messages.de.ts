// German texts of mail drafts and the composer (a side table; registered by registerMailMessages).
import type { MessageTable } from '../messages/types';

export const mailDe: MessageTable = {
  'mail.draftSaved': 'Entwurf gespeichert',
  'mail.draftRestored': 'Entwurf „{subject}“ wiederhergestellt',
  'mail.draftsRestored': '{count} Entwürfe wiederhergestellt',
  'mail.to': 'An',
  'mail.newMessage': 'Neue Mail',
  'mail.saveDraft': 'Entwurf speichern',
  'mail.saved': 'Gespeichert {time}',
  'mail.savedAsDraft': 'Als Entwurf gespeichert',
  'mail.draftDiscarded': 'Entwurf verworfen',
  'common.discard': 'Verwerfen',
  'mail.emailSent': 'Mail gesendet',
  'mail.sentTo2': 'Gesendet an {join}',
  'mail.sending': 'Wird gesendet an {join}',
  'mail.sendCancelled': 'Senden abgebrochen – Mail liegt in Entwürfe',
  'mail.alreadySent': 'Schon gesendet – Rückgängig ist nicht mehr möglich',
  'mail.notSent': 'Nicht gesendet',
};
