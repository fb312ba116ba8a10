import { registerDialog } from '../layout/frame';
import { registerApiMessages } from './messages';

export { setFileServices, type FileServices } from './ops/fileServices';
export { setMailServices, type MailServices } from './ops/mailServices';

let done = false;

export function registerApi(): void {
  if (done) return;
  done = true;
  registerApiMessages();
  registerDialog('connections', () => import('./ConnectionsSettings'));
}
