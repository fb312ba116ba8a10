// The application root: title bar, project sidebar, tab bar and the current
// view, and the overlays every other part opens (dialogs, toasts, tooltips).
import { lazy, Suspense, useEffect, useState } from 'react';
import { useNarrow } from '../kit/primitives';
import { setKitShell } from '../kit/shellLinks';
import { getPlatform } from '../state/platform/platform';
import { t, useLang } from './lang';
import { navigate, selectItem, TAB_LABELS, useRoute } from './navigation';
import { ownWindow } from './page';
import { registerLayoutMessages } from '../layout/messages';
import { registerFilesViewMessages } from '../files/view/messages';
import { useFrame } from '../layout/frameState';
import { isAllowedExternal } from '../layout/external';
import { installGlobalKeys } from '../layout/keys';
import { installTabFilter } from '../layout/tabFilter';
import { installTouchMenus } from '../layout/touchMenus';
import { DialogHost, LoudNoticeRelay, openDialog, Toasts, TooltipHost } from '../layout/overlays';
import { PaneDivider, SIDEBAR_PANE, usePaneWidth } from '../layout/panes';
import { CommandPaletteHost } from '../layout/PaletteHost';
import { TimeBar } from '../layout/timebar/TimeBar';
import { timeClockOn } from '../state/domain/tasks/timeclock';
import { Sidebar } from '../layout/Sidebar';
import { TabBar } from '../layout/TabBar';
import { TitleBar } from '../layout/TitleBar';
import { showToast } from '../layout/toasts';
import { startTransfer } from '../files/transfers';
import { saveDownload } from '../files/downloads';
import { useDrawer } from '../layout/uiState';
import { ViewHost } from '../layout/views';
import { ConfirmHost } from '../layout/confirm';
import { copyItems, installClipboard } from '../layout/dnd/clipboard';
import { installDragListeners } from '../layout/dnd/engine';
import { registerItemMessages } from '../layout/dnd/messages';
import { startFolderScans } from '../layout/projectScan';
import { startClockRestore } from '../layout/clockRestore';
import { kitStore } from '../kit/storeLink';
import '../layout/layout.css';
import { registerProjects } from '../projects/register';
import { ProjectPeekHost } from '../projects/PeekHost';
import { PeekSheet } from '../layout/PeekSheet';
import '../layout/dnd/dnd.css';

registerLayoutMessages();
// The files view's table also holds shared words (preview, save, yes, no …) other views use.
registerFilesViewMessages();

// The phone's drawer, loaded when first opened.
const MobileDrawer = lazy(() => import('../layout/mobile/MobileDrawer'));

// The project file picker of task and mail attachments, loaded when first asked for.
const ProjectFilePicker = lazy(() => import('../files/attach/attachments').then((m) => ({ default: m.ProjectFilePicker })));
registerProjects();
registerItemMessages();

// The file mirror's answers for the kit, once its module is loaded (the desktop start loads it anyway).
let mirrorModule: typeof import('../files/mirror') | null = null;
const withMirror = () => import('../files/mirror').then((m) => (mirrorModule = m));
const loadedMirror = () => {
  if (!mirrorModule) void withMirror();
  return mirrorModule;
};

setKitShell({
  localPathOf: (node) => loadedMirror()?.localPathOf(node),
  hasLocalFiles: (rootId) => !!loadedMirror()?.hasLocalFiles(rootId),
  mirrorSettled: () => withMirror().then((m) => m.settled()),
  trackCloudOpen: (node) => void withMirror().then((m) => m.trackCloudOpen(node)),
  startTransfer,
  saveDownload: async (blob, name, handle) => void (await saveDownload(blob, name, handle)),
  toast: showToast,
  openDialog,
  navigate: (route) => navigate(route),
  clipboardItems: (mode, kind, ids) => void copyItems(mode, kind, ids),
  selectItem,
  projectFilePicker: (props) => (
    <Suspense fallback={null}>
      <ProjectFilePicker {...props} />
    </Suspense>
  ),
  uploadToTask: (task) => void import('../files/attach/taskUpload').then((m) => m.uploadToTask(task)),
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

export function App() {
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
      <DialogHost />
      <ConfirmHost />
      <Toasts />
      <LoudNoticeRelay />
      <TooltipHost />
      {ready && <div id="app-ready" data-ready="true" hidden />}
    </div>
  );
}
