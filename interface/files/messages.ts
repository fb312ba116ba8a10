// Registers the file mirror's side tables with the page's message lookup.
import { registerMessages } from '../shell/lang';
import { filesDe } from './messages.de';
import { filesEn } from './messages.en';

let done = false;

export function registerFilesMessages(): void {
  if (done) return;
  done = true;
  registerMessages(filesDe, filesEn);
}
