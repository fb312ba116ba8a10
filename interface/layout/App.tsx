// The application root: title bar, project sidebar, tab bar and the current
// view, and the overlays every other part opens (dialogs, toasts, tooltips).
// The views and the parts beside them come from what the areas registered.
import { lazy, Suspense, useEffect, useState } from 'react';
import { useNarrow } from '../kit/primitives';
import { addKitShell } from '../kit/shellLinks';
import { kitStore } from '../kit/storeLink';
import { getPlatform } from '../state/platform/platform';
import { timeClockOn } from '../state/domain/tasks/timeclock';
import { isAllowedExternal } from '../shell/external';
import { t, useLang } from '../shell/lang';
import { navigate, selectItem, TAB_LABELS, useRoute } from '../shell/navigation';
import { ownWindow } from '../shell/page';
import { registerLayoutMessages } from './messages';
import { useFrame } from './frameState';
import { installGlobalKeys } from './keys';
import { installTabFilter } from './tabFilter';
import { installTouchMenus } from './touchMenus';
import { DialogHost, LoudNoticeRelay, openDialog, Toasts, TooltipHost } from './overlays';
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
import { copyItems, installClipboard } from './dnd/clipboard';
import { installDragListeners } from './dnd/engine';
import { registerItemMessages } from './dnd/messages';
import { startFolderScans } from './projectScan';
import { startClockRestore } from './clockRestore';
import { PeekSheet, ProjectPeekHost } from './PeekSheet';
import { FramePart } from './FramePart';
import { useAreasWired } from './areaWiring';
import { WindowControls } from './windowButtons';
import { titleBarMouseDown } from './windowControls';
import type { AppState } from '../state/core/records';
import './layout.css';
import './dnd/dnd.css';

// The phone's drawer, loaded when first opened.
const MobileDrawer = lazy(() => import('./mobile/MobileDrawer'));

// The entry's stand-in views for the browser tests register through here.
export { registerView } from './viewTable';

let wired = false;

/**
 * The frame's part of the entry's wiring step, before the areas register:
 * its texts and the frame's own links for the kit (toasts, dialogs,
 * navigation, selection, the item clipboard, outside links).
 */
export function wireFrame(): void {
  if (wired) return;
  wired = true;
  registerLayoutMessages();
  registerItemMessages();
  addKitShell({
    toast: showToast,
    openDialog,
    navigate: (route) => navigate(route),
    clipboardItems: (mode, kind, ids) => void copyItems(mode, kind, ids),
    selectItem,
    openExternal: (url) => {
      if (!isAllowedExternal(url)) {
        console.warn('Link nicht geöffnet', url.slice(0, 40));
        return;
      }
      getPlatform()
        ?.openUrl(url)
        .catch((e) => console.error('Link', e));
    },
  });
}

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

/**
 * Ready for the main window: the state names the signed-in person, that person
 * is in the people list, and with a Microsoft account the first sync is done.
 */
export function stateReady(s: AppState): boolean {
  if (!s.me || !s.people.some((p) => p.id === s.me)) return false;
  return !s.graph?.account || !!s.graph.lastSync;
}

// Until someone is signed in and the first data is there, the main window shows the sign-in
// screen: a drag region of the window with the window buttons in the desktop host. On such a
// start it is the first view's content, and the start's log times it as such.
function SignInFrame({ connecting }: { connecting: boolean }) {
  useLang();
  return (
    <div className="app app-signin" data-ui-root="" data-target={__DROVANTA_TARGET__} onMouseDown={titleBarMouseDown}>
      <WindowControls floating />
      <FramePart name="sign-in" firstView connecting={connecting} />
      <DialogHost />
      <ConfirmHost />
      <Toasts />
      <LoudNoticeRelay />
      <TooltipHost />
    </div>
  );
}

export function App() {
  const gate = useFrame((s) => ({ signedIn: s.signedIn, ready: stateReady(s) }), { signedIn: true, ready: true }, '', false);
  // A sign-in in the moment before the areas are wired waits for them in the connecting view.
  const wired = useAreasWired();
  if (!ownWindow && !(gate.signedIn && gate.ready && wired)) return <SignInFrame connecting={gate.signedIn} />;
  return <MainApp />;
}

function MainApp() {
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
