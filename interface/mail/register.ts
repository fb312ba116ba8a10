// Puts the mail area into the frame, once, from the entry's wiring step: the
// mail tab (drafts and the composer so far), loaded when first shown.
import { registerView } from '../layout/frame';
import { registerMailMessages } from './messages';

let done = false;

export function registerMail(): void {
  if (done) return;
  done = true;
  registerMailMessages();
  // The mail of a large stored state comes in behind the view's skeleton, a slice per task. The
  // store is asked only when the view is first shown: importing it starts it.
  registerView('mail', () => Promise.all([import('./MailTab'), import('../state/core/store').then((s) => s.listsReady(['mails']))]).then(([view]) => view));
}
