// Taking a send back: a sent mail waits 10 s in the outbound queue before it leaves, and while
// it still waits unstarted it can become a draft again. A secondary window's queue is only a
// facade, so it asks the main window, which runs the real one.
import { unsendMail } from '../state/domain/mail/mailActions';
import { graphSync } from '../sync/boot';
import { callLeader } from '../shell/fenster/start';
import { appLog } from '../shell/applog';
import { t } from '../shell/lang';
import { showToast } from '../layout/frame';
import { kitStore } from '../kit/storeLink';
import { storeMode } from './draftJournal';

/** How long the undo of a send is offered: the queue's hold of a sent mail. */
export const SEND_UNDO_MS = 10_000;

/** Whether the send of the mail still waits unstarted; null when no account is signed in. */
export async function sendStillWaiting(mailId: string): Promise<boolean | null> {
  const engine = graphSync();
  if (!engine || !engine.status().account) return null;
  if (typeof engine.queue.enqueue !== 'function') return (await callLeader('mail.sendPending', mailId)) === true;
  // The change planner runs 250 ms after the last change: flushing enqueues a send just made.
  await Promise.resolve(engine.flush?.()).catch(() => undefined);
  return engine.queue.sendPending(mailId);
}

/** Turns the sent mail back into a draft while its send still waits; answers whether it did. */
export async function cancelSend(mailId: string): Promise<boolean> {
  if (storeMode() === 'real' && (await sendStillWaiting(mailId)) === false) {
    appLog('info', 'mail', 'Rückgängig nach dem Senden zu spät: schon unterwegs');
    showToast(t('mail.alreadySent'));
    return false;
  }
  let undone = false;
  kitStore().mutate('mail.sendCancelled', (s) => void (undone = unsendMail(s, mailId)), { undoable: false });
  if (undone) showToast(t('mail.sendCancelled'));
  return undone;
}
