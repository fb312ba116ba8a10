// The update area's place in the frame: the update dialog, and the mirror through which the title
// bar's button and the account menu's entry follow the update state.
import { registerDialog, setAppUpdate } from '../layout/frame';
import { getPlatform } from '../state/platform/platform';
import { setUpdateClient } from '../kit/updateState';
import { setUpdateMirror, setUpdateState } from './update-state';

let done = false;

export function registerUpdate(): void {
  if (done) return;
  done = true;
  registerDialog('update', () => import('./UpdateDialog') as never);
  setUpdateMirror(setAppUpdate);
  // The client stays its own chunk until the about dialog first asks something of it.
  const client = () => import('./update');
  setUpdateClient({
    loadUpdateStatus: () => client().then((m) => m.loadUpdateStatus()),
    checkForUpdates: (options) => client().then((m) => m.checkForUpdates(options)),
    setChannel: (channel) => client().then((m) => m.setChannel(channel)),
    previousVersion: () => client().then((m) => m.previousVersion()),
    rollback: () => client().then((m) => m.rollback()),
    openDownloadPage: () => void client().then((m) => m.openDownloadPage()),
  });
  // The browser tests show the dialog and the toasts in every state without a host behind them.
  if (getPlatform()?.info.e2e) {
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    g.__drovantaTest = {
      ...(g.__drovantaTest ?? {}),
      update: { setState: setUpdateState, check: (quiet: boolean) => import('./update').then((m) => m.checkForUpdates({ quiet })) },
    };
  }
}
