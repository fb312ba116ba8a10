// Registers the side tables of the local API and its operations with the page's message lookup.
import { registerMessages } from '../shell/lang';
import { apiDe } from './messages.de';
import { apiEn } from './messages.en';
import { opsDe } from './opsTexts.de';
import { opsEn } from './opsTexts.en';
import { filesDe } from './ops/filesTexts.de';
import { filesEn } from './ops/filesTexts.en';
import { mailsDe } from './ops/mailsTexts.de';
import { mailsEn } from './ops/mailsTexts.en';

let done = false;

export function registerApiMessages(): void {
  if (done) return;
  done = true;
  registerMessages({ ...apiDe, ...opsDe, ...filesDe, ...mailsDe }, { ...apiEn, ...opsEn, ...filesEn, ...mailsEn });
}
