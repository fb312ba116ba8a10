// The full layout of the main window and of a project window: title bar, sidebar, tab bar, the
// current view and the overlays. Loaded apart from the root (App.tsx), which draws the sign-in
// screen without it.
import { Suspense, useEffect, useState } from 'react';
import { loadable } from '../kit/loadable';
import { useNarrow } from '../kit/primitives';
import { kitStore } from '../kit/storeLink';
import { timeClockOn } from '../state/domain/tasks/timeclock';
import { t, useLang } from '../shell/lang';
import { TAB_LABELS, useRoute } from '../shell/navigation';
import { ownWindow } from '../shell/page';
import { useFrame } from './frameState';
import { installGlobalKeys } from './keys';
import { installTabFilter } from './tabFilter';
import { installTouchMenus } from './touchMenus';
import { DialogHost, LoudNoticeRelay, Toasts, TooltipHost } from './overlays';
import { PaneDivider, SIDEBAR_PANE, usePaneWidth } from './panes';
import { CommandPaletteHost } from './PaletteHost';
import { TimeBar } from './timebar/TimeBar';
import { Sidebar } from './Sidebar';
import { TabBar } from './TabBar';
import { TitleBar } from './TitleBar';
import { showToast } from './toasts';
import { useDrawer } from './uiState';
import { ViewHost } from './views';
import { ConfirmHost } from './confirm';
import { installClipboard } from './dnd/clipboard';
import { installDragListeners } from './dnd/engine';
import { startFolderScans } from './projectScan';
import { startClockRestore } from './clockRestore';
import { PeekSheet, ProjectPeekHost } from './PeekSheet';
import { FramePart } from './FramePart';

// The phone's drawer, loaded when first opened.
const MobileDrawer = loadable(() => import('./mobile/MobileDrawer'));

function MainArea() {
  const route = useRoute();
  const narrow = useNarrow();
  const lang = useLang();
  const found = useFrame((s) => route.projectId === null || s.projects.some((p) => p.id === route.projectId), true, route.projectId ?? '');
  return (
    <main
      className="main dv-place"
      aria-label={t('common.content')}
      data-scope={route.scope}
      data-project={route.projectId ?? ''}
      data-tab={route.tab}
    >
      {!found ? (
        <div className="app-empty">{t('common.projectNotFound')}</div>
      ) : (
        <>
          {narrow && (
            <div className="large-title">
              <h1>{TAB_LABELS[route.tab] ?? route.tab}</h1>
            </div>
          )}
          <TabBar lang={lang} />
          <div className="main-body">
            <ViewHost key={`${route.scope}|${route.projectId ?? ''}|${route.tab}`} tab={route.tab} scope={route.scope} projectId={route.projectId} item={route.item} />
            {narrow ? <PeekSheet projectId={route.projectId} /> : <ProjectPeekHost projectId={route.projectId} />}
          </div>
        </>
      )}
    </main>
  );
}

export function MainApp() {
  const lang = useLang();
  const narrow = useNarrow();
  const drawer = useDrawer();
  const timeBar = useFrame((s) => !ownWindow && timeClockOn(s), false);
  const [sidebarWidth, setSidebarWidth, resetSidebar] = usePaneWidth(SIDEBAR_PANE.key, SIDEBAR_PANE.fallback, SIDEBAR_PANE.min, SIDEBAR_PANE.max);
  const [ready, setReady] = useState(false);
  useEffect(() => setReady(true), []);
  useEffect(() => installGlobalKeys(), []);
  useEffect(() => installTabFilter(), []);
  useEffect(() => installTouchMenus(), []);
  useEffect(() => installDragListeners(), []);
  useEffect(() => installClipboard(), []);
  useEffect(() => startFolderScans(), []);
  useEffect(() => (ownWindow ? undefined : startClockRestore(kitStore(), showToast)), []);
  const showSidebar = !ownWindow && !narrow;
  return (
    <div
      className={`app${timeBar ? '' : ' no-timebar'}${ownWindow ? ' is-project-window' : ''}${narrow && drawer ? ' is-drawer-open' : ''}`}
      data-ui-root=""
      data-target={__DROVANTA_TARGET__}
      style={{ ['--app-sidebar-w' as string]: `${showSidebar ? sidebarWidth : 0}px` }}
    >
      <TitleBar lang={lang} />
      <div className="workspace" key={lang}>
        {narrow && !ownWindow && drawer && (
          <Suspense fallback={null}>
            <MobileDrawer lang={lang} />
          </Suspense>
        )}
        {showSidebar && (
          <>
            <div className="sidebar-slot" style={{ width: sidebarWidth }}>
              <Sidebar lang={lang} />
            </div>
            <PaneDivider label={t('shell.projectSidebar')} value={sidebarWidth} min={SIDEBAR_PANE.min} max={SIDEBAR_PANE.max} onChange={setSidebarWidth} onReset={resetSidebar} />
          </>
        )}
        <MainArea />
      </div>
      {timeBar && <TimeBar lang={lang} />}
      <CommandPaletteHost />
      {!ownWindow && <FramePart name="account-banner" />}
      <FramePart name="onboarding" />
      <DialogHost />
      <ConfirmHost />
      <Toasts />
      <LoudNoticeRelay />
      <TooltipHost />
      {ready && <div id="app-ready" data-ready="true" hidden />}
    </div>
  );
}
