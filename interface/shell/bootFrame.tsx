// The window's frame while the start is still reading the stored state and loading the large
// modules: the title bar with the brand and working window buttons, and the layout's panes,
// empty and marked busy. The application replaces it with its first render. It draws from
// nothing but the entry module, so the window shows the program at once instead of a blank
// page for the length of the start.
import { useLayoutEffect } from 'react';
import { useNarrow } from '../kit/media';
import { SIDEBAR_PANE, storedPaneWidth } from '../layout/panes';
import { BrandMark, WindowControls } from '../layout/windowButtons';
import { titleBarMouseDown } from '../layout/windowControls';
import { t, useLang } from './lang';
import { isAndroid } from './page';

// Before the platform has answered, only the user agent says whether the window draws its own
// buttons: phones and the Mac keep the system's.
const systemButtons = () => isAndroid || (typeof navigator !== 'undefined' && /Macintosh|Mac OS X/.test(navigator.userAgent));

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
  const showSidebar = !ownWindow && !narrow;
  const width = showSidebar ? storedPaneWidth(SIDEBAR_PANE.key, SIDEBAR_PANE.fallback, SIDEBAR_PANE.min, SIDEBAR_PANE.max) : 0;
  return (
    <div
      className={`app no-timebar${ownWindow ? ' is-project-window' : ''}`}
      data-boot-frame=""
      aria-busy="true"
      style={{ ['--app-sidebar-w' as string]: `${width}px` }}
    >
      <header className="titlebar" onMouseDown={titleBarMouseDown}>
        {/* Narrow, the application puts the current place here; the frame knows none yet. */}
        <a className="brand" href="#/personal/mail" aria-label="drov:anta Zivevuve">
          <BrandMark />
        </a>
        <span className="titlebar-spacer" />
        {!narrow && (platformReady || !systemButtons()) && <WindowControls />}
      </header>
      <div className="workspace">
        {showSidebar && (
          <>
            <div className="sidebar-slot" style={{ width }}>
              <aside className="sidebar" aria-label={t('shell.projectSidebar')} />
            </div>
            <div className="boot-divider" aria-hidden="true" />
          </>
        )}
        <main className="main dv-place" aria-label={t('common.content')} />
      </div>
    </div>
  );
}
