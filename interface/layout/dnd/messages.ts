// Registers the side tables of drag and drop, the item clipboard, releasing
// projects and the selection mode with the page's message lookup.
import { registerMessages } from '../../shell/lang';
import { itemDe } from './messages.de';
import { itemEn } from './messages.en';

let done = false;

export function registerItemMessages(): void {
  if (done) return;
  done = true;
  registerMessages(itemDe, itemEn);
}
