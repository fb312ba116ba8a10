// The sign-in overlay's place in the frame: the sign-in screen, the first run
// layer and the account banner, and what it brings to the account menu.
import { registerPart } from '../layout/frame';
import { registerAccessMessages } from './messages';
import { reopenFirstRun } from './firstrun';

let done = false;

export function registerAccess(): void {
  if (done) return;
  done = true;
  registerAccessMessages();
  registerPart('sign-in', () => import('./SignIn'));
  registerPart('onboarding', () => import('./FirstRun'));
  registerPart('account-banner', () => import('./AccountBanner'));
}

/** The entries of the account menu that belong to the first run. */
export function accessAccountServices() {
  return { reopenFirstRun };
}
