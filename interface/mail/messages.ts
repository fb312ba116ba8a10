// Registers the mail side's tables with the page's message lookup.
import { registerMessages } from '../shell/lang';
import { mailDe } from './messages.de';
import { mailEn } from './messages.en';

let done = false;

export function registerMailMessages(): void {
  if (done) return;
  done = true;
  registerMessages(mailDe, mailEn);
}
