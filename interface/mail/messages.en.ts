// English texts of mail drafts and the composer (a side table; registered by registerMailMessages).
import type { MessageTable } from '../messages/types';

export const mailEn: MessageTable = {
  'mail.draftSaved': 'Draft saved',
  'mail.draftRestored': 'Draft “{subject}” restored',
  'mail.draftsRestored': '{count} drafts restored',
  'mail.to': 'To',
  'mail.newMessage': 'New mail',
  'mail.saveDraft': 'Save draft',
  'mail.saved': 'Saved {time}',
  'mail.savedAsDraft': 'Saved as draft',
  'mail.draftDiscarded': 'Draft discarded',
  'common.discard': 'Discard',
  'mail.emailSent': 'Email sent',
  'mail.sentTo2': 'Sent to {join}',
  'mail.sending': 'Sending to {join}',
  'mail.sendCancelled': 'Sending cancelled – the email is in Drafts',
  'mail.alreadySent': 'Already sent – it can no longer be undone',
  'mail.notSent': 'Not sent',
};
