// Registers the frame's side tables with the page's message lookup.
import { registerMessages } from '../shell/lang';
import { layoutDe } from './messages.de';
import { layoutEn } from './messages.en';
import { shellTextsDe } from './shellTexts.de';
import { shellTextsEn } from './shellTexts.en';
import { menuTextsDe } from './menuTexts.de';
import { menuTextsEn } from './menuTexts.en';

let done = false;

export function registerLayoutMessages(): void {
  if (done) return;
  done = true;
  registerMessages({ ...layoutDe, ...shellTextsDe, ...menuTextsDe }, { ...layoutEn, ...shellTextsEn, ...menuTextsEn });
}
