// Registers the side table of the sign-in overlay with the page's message lookup.
import { registerMessages } from '../shell/lang';
import { accessDe } from './messages.de';
import { accessEn } from './messages.en';
import { guideDe } from './guide.de';
import { guideEn } from './guide.en';

let done = false;

export function registerAccessMessages(): void {
  if (done) return;
  done = true;
  registerMessages(accessDe, accessEn);
  registerMessages(guideDe, guideEn);
}
