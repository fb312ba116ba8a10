// The update area's place in the frame: the update dialog, and the mirror through which the title
// bar's button and the account menu's entry follow the update state.
import { registerDialog, setAppUpdate } from '../layout/frame';
import { getPlatform } from '../state/platform/platform';
import { setUpdateMirror, setUpdateState } from './update-state';

let done = false;

export function registerUpdate(): void {
  if (done) return;
  done = true;
  registerDialog('update', () => import('./UpdateDialog') as never);
  setUpdateMirror(setAppUpdate);
  // The browser tests show the dialog and the toasts in every state without a host behind them.
  if (getPlatform()?.info.e2e) {
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    g.__drovantaTest = {
      ...(g.__drovantaTest ?? {}),
      update: { setState: setUpdateState, check: (quiet: boolean) => import('./update').then((m) => m.checkForUpdates({ quiet })) },
    };
  }
}
