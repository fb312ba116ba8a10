// Registers the sync engine's side tables with the page's message lookup.
import { syncDe, taskAttDe, tasksTeamsDe } from './messages.de';
import { syncEn, taskAttEn, tasksTeamsEn } from './messages.en';
import { registerMessages } from './outside';

let done = false;

export function registerSyncMessages(): void {
  if (done) return;
  done = true;
  registerMessages(syncDe, syncEn);
  registerMessages(taskAttDe, taskAttEn);
  registerMessages(tasksTeamsDe, tasksTeamsEn);
}
