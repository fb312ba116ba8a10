// Registers the side tables of the desktop start and the file helpers around
// the views with the page's message lookup.
import { registerMessages } from '../shell/lang';
import { aroundDe } from './messages.de';
import { aroundEn } from './messages.en';

let done = false;

export function registerAroundMessages(): void {
  if (done) return;
  done = true;
  registerMessages(aroundDe, aroundEn);
}
