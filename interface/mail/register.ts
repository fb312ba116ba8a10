// Puts the mail area into the frame, once, from the entry's wiring step: the
// mail tab (drafts and the composer so far), loaded when first shown.
import { registerView } from '../layout/frame';
import { registerMailMessages } from './messages';

let done = false;

export function registerMail(): void {
  if (done) return;
  done = true;
  registerMailMessages();
  registerView('mail', () => import('./MailTab'));
}
