// The window's frame as plain elements, without state or hooks: the title bar with the brand and
// the window buttons, and the layout's panes marked busy, with the skeleton of what is coming. The entry paints it from
// the page's own markup before anything large has loaded, and the boot frame renders the same
// tree once the rendering library is in, so the one replaces the other without a visible change.
import type { MouseEvent, ReactElement } from 'react';
import { SIDEBAR_PANE, storedPaneWidth } from '../layout/paneWidth';
import { skeletonTree } from '../layout/skeleton';
import { BrandMark, windowButtonsTree } from '../layout/windowButtonTree';
import { isAndroid } from './page';

// Before the platform has answered, only the user agent says whether the window draws its own
// buttons: phones and the Mac keep the system's.
export const systemButtons = () => isAndroid || (typeof navigator !== 'undefined' && /Macintosh|Mac OS X/.test(navigator.userAgent));

/** The sidebar's stored width, as the application lays it out. */
export const frameSidebarWidth = () => storedPaneWidth(SIDEBAR_PANE.key, SIDEBAR_PANE.fallback, SIDEBAR_PANE.min, SIDEBAR_PANE.max);

export interface FrameLook {
  /** A project's own window: no project sidebar. */
  ownWindow: boolean;
  narrow: boolean;
  /** Whether the window draws its own buttons. */
  buttons: boolean;
  /** The sidebar's width in pixels. */
  sidebarWidth: number;
  text: (key: string) => string;
  /** Absent where the frame is only painted, not yet working. */
  onTitleBarMouseDown?: (e: MouseEvent) => void;
  /** Rendered in place of the window buttons (the working ones, with their own state). */
  windowButtons?: ReactElement | null;
}

export function frameTree(look: FrameLook): ReactElement {
  const showSidebar = !look.ownWindow && !look.narrow;
  const width = showSidebar ? look.sidebarWidth : 0;
  const buttons = look.buttons && !look.narrow;
  return (
    <div
      className={`app no-timebar${look.ownWindow ? ' is-project-window' : ''}`}
      data-boot-frame=""
      aria-busy="true"
      style={{ ['--app-sidebar-w' as string]: `${width}px` }}
    >
      <header className="titlebar" onMouseDown={look.onTitleBarMouseDown}>
        {/* Narrow, the application puts the current place here; the frame knows none yet. */}
        <a className="brand" href="#/personal/mail" aria-label="drov:anta Zivevuve">
          <BrandMark />
        </a>
        <span className="titlebar-spacer" />
        {buttons && (look.windowButtons ?? windowButtonsTree({ maximized: false, text: look.text }))}
      </header>
      <div className="workspace">
        {showSidebar && (
          <>
            <div className="sidebar-slot" style={{ width }}>
              <aside className="sidebar" aria-label={look.text('shell.projectSidebar')}>
                {skeletonTree(8)}
              </aside>
            </div>
            <div className="boot-divider" aria-hidden="true" />
          </>
        )}
        <main className="main dv-place" aria-label={look.text('common.content')}>
          {skeletonTree()}
        </main>
      </div>
    </div>
  );
}
