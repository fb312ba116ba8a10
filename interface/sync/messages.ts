// Registers the sync engine's side tables with the page's message lookup.
import { syncDe, taskAttDe } from './messages.de';
import { syncEn, taskAttEn } from './messages.en';
import { registerMessages } from './outside';

let done = false;

export function registerSyncMessages(): void {
  if (done) return;
  done = true;
  registerMessages(syncDe, syncEn);
  registerMessages(taskAttDe, taskAttEn);
}
