// The window's frame drawn by the entry module, for a page whose classic script drew none: the
// preferences, the theme and the frame's texts are set up first, as the start does.
import './accountPrefsSetup';
import { registerKitMessages } from '../kit/messages';
import { registerLayoutMessages } from '../layout/messages';
import { inHost, ownWindow } from './page';
import { paintFrame } from './paintFrame';
import { installTheme } from './theme';

export function paintEntryFrame(): Promise<void> {
  installTheme();
  registerKitMessages();
  registerLayoutMessages();
  return paintFrame(document.getElementById('root'), { inHost, ownWindow });
}
