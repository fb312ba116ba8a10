// Puts the mail area into the frame, once, from the entry's wiring step: the
// mail tab (drafts and the composer so far), loaded when first shown.
import { registerView } from '../layout/frame';
import { draftsBeforeTheMail } from '../state/domain/mail/drafts';
import { afterFirstView } from '../state/core/firstView';
import { registerMailMessages } from './messages';

let done = false;

/**
 * The mail of a large stored state comes in a slice per task. The tab lists only drafts, which
 * the stored state's digest lists while the mail is coming in: the tab is drawn from them, and
 * the mail comes in once it is on screen, as its slices held that render back. Without them the
 * tab waits for the mail behind its skeleton instead of reading it whole in its first render.
 */
function mailForTheTab(store: typeof import('../state/core/store')): Promise<void> {
  if (!draftsBeforeTheMail(store.getState())) return store.listsReady(['mails']);
  afterFirstView(() => void store.listsReady(['mails']));
  return Promise.resolve();
}

export function registerMail(): void {
  if (done) return;
  done = true;
  registerMailMessages();
  // The store is asked only when the view is first shown: importing it starts it.
  registerView('mail', () => Promise.all([import('./MailTab'), import('../state/core/store').then(mailForTheTab)]).then(([view]) => view));
}
