// The setup wizard's place in the frame: its step views, which the first run shows.
import { registerPart } from '../layout/frame';
import { registerMessages } from '../shell/lang';
import { setupDe } from './messages.de';
import { setupEn } from './messages.en';

let done = false;

export function registerSetup(): void {
  if (done) return;
  done = true;
  registerMessages(setupDe, setupEn);
  registerPart('setup-step', () => import('./SetupStep'));
}
