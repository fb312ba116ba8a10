// The sign-in overlay's place in the frame: the sign-in screen, the first run
// layer and the account banner, and what it brings to the account menu.
import { registerDialog, registerPart, setLoudNoticeToast, showToast } from '../layout/frame';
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
  registerDialog('full-access', () => import('./FullAccessDialog') as never);
  // Loud notices show as the notice display's toast, with their ways out.
  setLoudNoticeToast((notice) =>
    void import('./Hinweis').then(
      (m) => m.hinweisToast(notice),
      () => showToast(notice.was),
    ),
  );
}

/** The entries of the account menu that belong to the first run. */
export function accessAccountServices() {
  return { reopenFirstRun, confirmRebuild: () => void import('./Hinweis').then((m) => m.confirmRebuild()) };
}
