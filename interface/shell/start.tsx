// The start of every window, loaded by the entry once its frame is painted: chooses the
// platform and runs the boot.
import './accountPrefsSetup';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { meldeStart, registerNoticeTexts } from '../access/hinweisMelden';
import { noticeSaveReporter, startNoticeServices, type StartedPage } from '../access/startNotices';
import { hostPlatform } from '../state/platform/hostBridge';
import { desktopPlaceholder } from '../state/platform/platform';
import { loadDemoVariant, pageSeeds } from '../content/pageSeeds';
import { boot } from './boot';
import { BootFrame } from './bootFrame';
import { hostInvoke } from './hostShell';
import { inHost, ownWindow } from './page';
import { connectStoreToPage } from './storePage';
import { webPlatform } from './webPlatform';
import { bindKitStore } from '../kit/storeLink';
import { registerContentMessages } from '../content/messages';
import { registerFilesMessages } from '../files/messages';
import { frameShown } from './paintFrame';
import { installTheme } from './theme';
import { getPlatform } from '../state/platform/platform';
import { registerKitMessages } from '../kit/messages';
import { registerLayoutMessages } from '../layout/messages';

installTheme();
registerKitMessages();
registerLayoutMessages();
registerNoticeTexts();
registerContentMessages();
registerFilesMessages();

// Microsoft 365 runs inside the desktop host, and in a browser only against the test stand-in.
const graphWanted = inHost || new URLSearchParams(location.search).has('graphMock');

async function loadGraph() {
  const [sync, store, session, files] = await Promise.all([
    import('../sync/boot'),
    import('../state/core/store'),
    import('../session/session'),
    import('../files/graphSync'),
  ]);
  return {
    bootGraph: () =>
      sync.bootGraph({
        inHost,
        invoke: inHost ? hostInvoke : null,
        search: location.search,
        follower: ownWindow,
        getState: store.getState,
        setEngine: files.setGraphSync,
        setSignIn: session.registerMicrosoftSignIn,
        setConsent: session.registerMicrosoftConsent,
        testHandle: !inHost || getPlatform()?.info.e2e === true,
      }),
  };
}

let root: Root | null = null;
const container = document.getElementById('root');

void boot({
  inHost,
  ownWindow,
  userAgent: navigator.userAgent,
  platform: inHost ? desktopPlaceholder() : webPlatform(),
  hostPlatform: (p) => hostPlatform(p),
  loadDemoVariant,
  loadWiring: () => import('../state/wire'),
  wiring: { saveReporter: noticeSaveReporter, seeds: pageSeeds },
  loadStore: () =>
    import('../state/core/store').then((store) => {
      bindKitStore(store);
      return store;
    }),
  connectPage: connectStoreToPage,
  loadApp: () => import('./App'),
  loadGraph: graphWanted ? loadGraph : undefined,
  bootFrame: BootFrame,
  frameShown,
  meldeStart: (area, error) => meldeStart(area, error),
  // The desktop start: link rules, the close handler, drafts and the file mirror (main window only).
  loadSession: () => import('../session/session'),
  afterStart: (platform, store) => {
    startNoticeServices({ platform, store: store as StartedPage['store'] });
  },
  invoke: (name, payload) => hostInvoke(name, payload),
  render: (node, now) => {
    if (!container) return;
    const r = (root ??= createRoot(container));
    if (now) flushSync(() => r.render(node));
    else r.render(node);
  },
  nextFrame: (run) => requestAnimationFrame(run),
  mark: (name) => {
    try {
      performance.mark(name);
    } catch {
      // Marks are only for the developer tools.
    }
  },
});
