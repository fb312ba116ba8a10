// The setup's side message table. Loading this module adds it to the message lookup, so every
// module of the setup imports it before it looks a text up.
import { registerMessages } from '../shell/lang';
import { einrichtungDe } from './messages.de';
import { einrichtungEn } from './messages.en';
import { registerPrereqMessages } from './voraussetzungen';

let done = false;

export function registerSetupMessages(): void {
  if (done) return;
  done = true;
  registerMessages(einrichtungDe, einrichtungEn);
  registerPrereqMessages();
}

registerSetupMessages();
