// Registers the tour's side table with the page's message lookup.
import { registerMessages } from '../shell/lang';
import { tourDe } from './messages.de';
import { tourEn } from './messages.en';

let done = false;

export function registerTourMessages(): void {
  if (done) return;
  done = true;
  registerMessages(tourDe, tourEn);
}
