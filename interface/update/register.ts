// The update area's place in the frame: the update dialog, and the mirror through which the title
// bar's button and the account menu's entry follow the update state.
import { registerDialog, setAppUpdate } from '../layout/frame';
import { setUpdateMirror } from './update-state';

let done = false;

export function registerUpdate(): void {
  if (done) return;
  done = true;
  registerDialog('update', () => import('./UpdateDialog') as never);
  setUpdateMirror(setAppUpdate);
}
