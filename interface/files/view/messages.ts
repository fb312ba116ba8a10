// Registers the files view's side tables with the page's message lookup.
import { registerMessages } from '../../shell/lang';
import { filesViewDe } from './messages.de';
import { filesViewEn } from './messages.en';
import { previewDe } from '../preview/messages.de';
import { previewEn } from '../preview/messages.en';

let done = false;

export function registerFilesViewMessages(): void {
  if (done) return;
  done = true;
  registerMessages(filesViewDe, filesViewEn);
  registerMessages(previewDe, previewEn);
}
