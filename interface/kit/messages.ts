// Registers the kit's side tables with the page's message lookup.
import { registerMessages } from '../shell/lang';
import { kitDe } from './messages.de';
import { kitEn } from './messages.en';

let done = false;

export function registerKitMessages(): void {
  if (done) return;
  done = true;
  registerMessages(kitDe, kitEn);
}
