// The sign-in overlay's place in the frame: the sign-in screen, the first run
// layer and the account banner, and what it brings to the account menu.
import { openDialog, registerCommand, registerDialog, registerPart, setLoudNoticeToast, showToast } from '../layout/frame';
import { getMode, mutate, resetSignedOut } from '../state/core/store';
import { accessEngine } from './engine';
import type { SignOutAnswer, SignOutEngine } from './signOut';
import { registerAccessMessages } from './messages';
import { reopenAsMember, reopenFirstRun } from './firstrun';
import { stopWaiting } from '../state/domain/setup/einrichtung';
import { t } from '../shell/lang';

export { setPrereqSource } from './prereqs';

let done = false;

export function registerAccess(): void {
  if (done) return;
  done = true;
  registerAccessMessages();
  registerPart('sign-in', () => import('./SignIn'));
  registerPart('onboarding', () => import('./FirstRun'));
  registerPart('account-banner', () => import('./AccountBanner'));
  // The setup banner's ways into the first run on the member path; joining also ends the wait.
  registerCommand('firstrun.member', (why) =>
    mutate(t(why === 'join' ? 'einr.banner.joinAction' : 'einr.banner.waitingPick'), (d) => {
      if (why === 'join') stopWaiting(d);
      reopenAsMember(d, new Date());
    }, { undoable: false }),
  );
  registerPart('prereq-list', () => import('./PrereqPart'));
  registerDialog('full-access', () => import('./FullAccessDialog') as never);
  registerDialog('sign-out', () => import('./AccountDialogs').then((m) => ({ default: m.SignOutDialog })) as never);
  registerDialog('account-switch', () => import('./AccountDialogs').then((m) => ({ default: m.AccountSwitchDialog })) as never);
  registerDialog('account-restore', () => import('./AccountDialogs').then((m) => ({ default: m.AccountRestoreDialog })) as never);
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
  return {
    reopenFirstRun,
    confirmRebuild: () => void import('./Hinweis').then((m) => m.confirmRebuild()),
    signOut: () =>
      import('./signOut').then((m) =>
        m.signOutWith({
          mode: getMode as () => 'demo' | 'real',
          engine: () => accessEngine() as SignOutEngine | null,
          mutate,
          ask: (request) => new Promise<SignOutAnswer>((resolve) => openDialog({ type: 'sign-out', ...request, resolve })),
          resetSignedOut,
        }),
      ).then(() => undefined),
  };
}

/**
 * The sync engine's questions when the account changes, as the account dialogs. Each dialog
 * answers once; closing the switch question stays, closing the restore question decides nothing.
 */
export function accountDecisions() {
  return {
    decideSwitch: (info: { from: string; to: string; pending: number }) =>
      new Promise<'stay' | 'switch'>((resolve) => openDialog({ type: 'account-switch', ...info, resolve })),
    decideRestore: (info: { email: string; at: string; pending: number }) =>
      new Promise<'restore' | 'fresh' | null>((resolve) => openDialog({ type: 'account-restore', ...info, resolve })),
  };
}
