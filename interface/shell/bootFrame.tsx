// The window's frame while the start is still reading the stored state and loading the large
// modules: the title bar with the brand and working window buttons, and the layout's panes,
// empty and marked busy. The application replaces it with its first render. The entry paints the
// same frame from plain markup before this component's library has loaded (paintFrame.ts); this
// one takes it over with working buttons.
import { useLayoutEffect } from 'react';
import { useNarrow } from '../kit/media';
import { WindowControls } from '../layout/windowButtons';
import { titleBarMouseDown } from '../layout/windowControls';
import { frameText } from './frameText';
import { frameSidebarWidth, frameTree, systemButtons } from './frameTree';
import { useLang } from './lang';

export interface BootFrameProps {
  /** A project's own window: no project sidebar. */
  ownWindow: boolean;
  /** The platform has said what the window has; before, its buttons follow the user agent. */
  platformReady: boolean;
  /** Called once the frame is in the document, before it is painted. */
  onShown?: () => void;
}

export function BootFrame({ ownWindow, platformReady, onShown }: BootFrameProps) {
  useLang();
  const narrow = useNarrow();
  useLayoutEffect(() => onShown?.(), [onShown]);
  return frameTree({
    ownWindow,
    narrow,
    buttons: platformReady || !systemButtons(),
    sidebarWidth: frameSidebarWidth(),
    text: frameText,
    onTitleBarMouseDown: titleBarMouseDown,
    windowButtons: <WindowControls />,
  });
}
