// The application root: title bar, project sidebar, tab bar and the current
// view, and the overlays every other part opens (dialogs, toasts, tooltips).
// The views and the parts beside them come from what the areas registered.
import { useEffect, useState } from 'react';
import { addKitShell } from '../kit/shellLinks';
import { getPlatform } from '../state/platform/platform';
import { isAllowedExternal } from '../shell/external';
import { useLang } from '../shell/lang';
import { navigate, selectItem } from '../shell/navigation';
import { ownWindow } from '../shell/page';
import { registerLayoutMessages } from './messages';
import { useFrame } from './frameState';
import { DialogHost, LoudNoticeRelay, openDialog, Toasts, TooltipHost } from './overlays';
import { showToast } from './toasts';
import { ConfirmHost } from './confirm';
import { copyItems } from './dnd/clipboard';
import { registerItemMessages } from './dnd/messages';
import { FramePart } from './FramePart';
import { useAreasWired } from './areaWiring';
import { WindowControls } from './windowButtons';
import { titleBarMouseDown } from './windowControls';
import type { AppState } from '../state/core/records';
import './layout.css';
import './dnd/dnd.css';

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

type MainModule = typeof import('./MainApp');
let main: MainModule | null = null;

/**
 * Loads the full layout, a chunk of its own: a start that shows the sign-in screen loads it with
 * the areas after the screen's first frame; any other start waits for it before its first frame.
 */
export function loadMainApp(): Promise<MainModule> {
  return import('./MainApp').then((m) => (main = m));
}

// The entry has loaded the layout by the time it is wanted; this covers a root drawn without it.
function useMainModule(wanted: boolean): MainModule | null {
  const [failed, setFailed] = useState<unknown>(null);
  const [, setLoaded] = useState(false);
  useEffect(() => {
    if (wanted && !main) void loadMainApp().then(() => setLoaded(true), setFailed);
  }, [wanted]);
  // A layout that cannot be loaded is a start that failed: the boundary shows the fault screen.
  if (failed) throw failed;
  return main;
}

export function App() {
  const gate = useFrame((s) => ({ signedIn: s.signedIn, ready: stateReady(s) }), { signedIn: true, ready: true }, '', false);
  // A sign-in in the moment before the areas are wired waits for them in the connecting view.
  const wired = useAreasWired();
  const wanted = ownWindow || (gate.signedIn && gate.ready && wired);
  const layout = useMainModule(wanted);
  if (!wanted || !layout) return <SignInFrame connecting={gate.signedIn} />;
  return <layout.MainApp />;
}

