// The start of every window, loaded by the entry once its frame is painted: chooses the
// platform and runs the boot.
import './accountPrefsSetup';
import { createElement, startTransition, useLayoutEffect, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { meldeStart, registerNoticeTexts } from './notices/hinweisMelden';
import { noticeSaveReporter, startNoticeServices, type StartedPage } from './notices/startNotices';
import { hostPlatform } from '../state/platform/hostBridge';
import { desktopPlaceholder } from '../state/platform/platform';
import { loadDemoVariant, pageSeeds, warmDemoVariant } from '../content/pageSeeds';
import { boot } from './boot';
import type { DesktopParts } from '../session/session';
import { BootFrame } from './bootFrame';
import { hostInvoke } from './hostShell';
import { inHost, ownWindow } from './page';
import { connectStoreToPage } from './storePage';
import { webPlatform } from './webPlatform';
import { bindKitStore } from '../kit/storeLink';
import { registerContentMessages } from '../content/messages';
import { frameShown } from './paintFrame';
import { installTheme } from './theme';
import { installMotionRest } from './motion';
import { getPlatform } from '../state/platform/platform';
import { installPrefs } from './prefs';
import { registerKitMessages } from '../kit/messages';
import { registerLayoutMessages } from '../layout/messages';

installPrefs();
installTheme();
installMotionRest();
registerKitMessages();
registerLayoutMessages();
registerNoticeTexts();
registerContentMessages();

// The wiring step of the interface: the frame and every area, loaded beside each other while the
// store loads; the kit's page-wide listeners and the navigation start, and each area puts its
// views, dialogs, palette sources, drop targets and frame parts into the frame's registry. The
// one place that knows every area. A start that shows the sign-in screen wires only what that
// screen draws before its first frame and the areas right after it: their modules are most of
// what the start would evaluate, and the frame waits for them (areaWiring.ts) before it shows
// anything of theirs.
async function wireApp() {
  const signInEarly = startsSignedOut();
  const [app, kit, navigation, access, wiring] = await Promise.all([
    import('../layout/App'),
    import('../kit/install'),
    import('./navigation'),
    import('../access/register'),
    import('../layout/areaWiring'),
  ]);
  kit.installKit();
  navigation.installNavigation();
  app.wireFrame();
  // The context menus' manual automation entries; the engine hands in later how a run starts.
  void import('../layout/automationEntry').then((m) => m.setAutomationEntries(() => import('../layout/automationMenu').then((menu) => menu.automationEntry)));
  access.registerAccess();
  // The full layout comes with the areas: the sign-in screen draws none of it either.
  const areas = () => Promise.all([wireAreas(app.registerView, access), app.loadMainApp()]);
  // A secondary window follows the main window's store (the window protocol).
  // Its transfers list shows the main window's copies and moves beside its own, and the deletions
  // its user confirms travel with its changes to the main window's file mirror.
  const loadProjectWindow = () =>
    Promise.all([import('../session/fenster'), import('../files/transfers'), import('../files/mirror')]).then(([m, transfers, mirror]) =>
      m.projectWindow(undefined, (list) => transfers.mirrorTransfers(Array.isArray(list) ? list : []), mirror.takeAllowedDeletes),
    );
  if (!(await signInEarly)) {
    await areas();
    return ownWindow ? { ...app, loadProjectWindow } : app;
  }
  let frameShown = () => {};
  wiring.waitForAreas(new Promise<void>((resolve) => (frameShown = resolve)).then(areas).then(() => lateGraph?.()));
  return { ...app, afterFirstFrame: () => frameShown() };
}

// Every area's part of the wiring step, in the order the areas depend on each other.
async function wireAreas(registerView: (tab: string, load: () => Promise<{ default: () => null }>) => unknown, access: typeof import('../access/register')) {
  const [files, projects, mail, accountMenu, setup, api, update, tour, prerequisites] = await Promise.all([
    import('../files/register'),
    import('../projects/register'),
    import('../mail/register'),
    import('../layout/accountMenu'),
    import('../setup/register'),
    import('../api/register'),
    import('../update/register'),
    import('../tour/register'),
    import('../setup/voraussetzungen'),
  ]);
  files.registerFiles();
  files.setMailHtml(async () => {
    const sync = await import('../sync/boot');
    return { sanitize: sync.sanitizeMailHtml, document: sync.mailDocument };
  });
  projects.registerProjects();
  mail.registerMail();
  setup.registerSetup();
  // The prerequisite notices list what the setup finds unmet.
  access.setPrereqSource(prerequisites.prerequisites);
  tour.registerTour();
  api.registerApi();
  // The file operations reach the file mirror, the downloads and the blob store only when called.
  api.setFileServices({
    // The mirror merges a scan's answer in a later step of its queue: the lookup waits for it.
    ensureListed: (rootId, folderId) => import('../files/mirror').then((m) => m.ensureListed(rootId, folderId).then(() => m.settled())),
    fileBlob: (node) => import('../files/download').then((m) => m.fileBlob(node)).then((r) => r.blob),
    allowDeletes: (ids, permanent) => import('../files/mirror').then((m) => m.allowDeletes(ids, permanent)),
    deleteBlobs: (keys) => import('../files/blobs').then((m) => m.deleteBlobs(keys)),
    fromTemplate: (request, context) =>
      Promise.all([import('../files/view/fromTemplate'), import('../files/blobs')]).then(([m, blobs]) =>
        m.createFromTemplate(request, { ...context, bytesOf: m.templateBytes, putBlob: (blob) => blobs.putBlob(blob) }),
      ),
  });
  api.setMailServices({
    mimeText: (mail) =>
      import('../sync/boot').then((m) =>
        m.buildMime({ from: mail.from, to: mail.to, cc: mail.cc, bcc: mail.bcc, subject: mail.subject, date: mail.date, messageId: mail.internetMessageId, inReplyTo: mail.inReplyTo, references: mail.references, body: mail.body }),
      ),
  });
  accountMenu.setAccountServices(access.accessAccountServices());
  update.registerUpdate();
  // Only the desktop main window checks for updates.
  if (inHost && !ownWindow) accountMenu.setAccountServices({ checkForUpdates: () => void import('../update/update').then((m) => m.checkForUpdates()) });
  standInViews(registerView);
}

let signedOutStart: Promise<boolean> | null = null;
const startsSignedOut = () => (signedOutStart ??= preloadSignIn());

// A start that shows the sign-in screen loads the screen beside the application instead of after
// its first frame, which then showed an empty window for as long as the screen took to load.
// Answers whether the start shows it.
async function preloadSignIn(): Promise<boolean> {
  if (ownWindow) return false;
  try {
    const [access, parts, store] = await Promise.all([import('../access/register'), import('../layout/FramePart'), import('../state/core/store')]);
    const s = store.getState();
    if (s.signedIn && s.me) return false;
    access.registerAccess();
    // Not waited for: the application's frame does not wait for the screen.
    void parts.preloadPart('sign-in').catch(() => {});
    return true;
  } catch {
    // The screen then loads when it is first drawn; the areas are wired before the frame.
    return false;
  }
}

// The browser tests of the frame need places with many tabs before their views are built:
// "?e2eViews=tasks,chat" gives those tabs an empty view (browser build only).
function standInViews(register: (tab: string, load: () => Promise<{ default: () => null }>) => unknown): void {
  if (inHost) return;
  const tabs = new URLSearchParams(location.search).get('e2eViews');
  for (const tab of tabs ? tabs.split(',') : []) {
    try {
      register(tab, () => Promise.resolve({ default: () => null }));
    } catch {
      // A tab whose view is built keeps its own.
    }
  }
}

// What the desktop start runs of the areas: mail drafts and the file mirror.
const DESKTOP_PARTS: DesktopParts = {
  drafts: () => import('../mail/draftJournal'),
  files: () => import('../files/desktop'),
  api: () => import('../api/bridge'),
  transfers: () => import('../files/transfers'),
  deletes: () => import('../files/mirror'),
  updates: () => import('../update/update'),
};

// Microsoft 365 runs inside the desktop host, and in a browser only against the test stand-in.
const graphWanted = inHost || new URLSearchParams(location.search).has('graphMock');

async function loadGraph() {
  const [sync, store, session, files, access, setupLink, navigation, transfers, accessParts] = await Promise.all([
    import('../sync/boot'),
    import('../state/core/store'),
    import('../session/session'),
    import('../files/graphSync'),
    import('../access/engine'),
    import('../setup/graphLink'),
    import('./navigation'),
    import('../files/transfers'),
    import('../access/register'),
  ]);
  let offPlace: (() => void) | null = null;
  return {
    bootGraph: () =>
      sync.bootGraph({
        inHost,
        invoke: inHost ? hostInvoke : null,
        search: location.search,
        follower: ownWindow,
        callLeader: ownWindow ? (name, args) => import('./fenster/start').then((m) => m.callLeader(name, args)) : undefined,
        getState: store.getState,
        setEngine: (engine) => {
          // Opening a project looks once whether its projekt.json changed elsewhere.
          offPlace?.();
          offPlace = engine?.refreshProject && !ownWindow
            ? navigation.onPlaceChange((place) => void (place.projectId && engine.refreshProject?.(place.projectId).catch(() => false)))
            : null;
          files.setGraphSync(engine);
          // The local API runs in the main window: it asks that window's queue whether a send still
          // waits, as the composer's undo does; without an account nothing was handed on.
          const sendPending = engine
            ? (id: string) => import('../mail/sendUndo').then((m) => m.sendStillWaiting(id)).then((waiting) => waiting !== false)
            : undefined;
          if (!ownWindow) void import('../api/register').then((m) => m.setMailServices({ sendPending }));
          setupLink.setSetupGraph(engine);
          access.setAccessEngine(engine, sync.graphAuth());
          access.setProgressSource(engine ? sync.useProgress : null);
        },
        setSignIn: (signIn) => {
          session.registerMicrosoftSignIn(signIn);
          access.setSignInAction(signIn);
        },
        setConsent: (hooks) => {
          session.registerMicrosoftConsent(hooks);
          access.setConsentHooks(hooks);
        },
        testHandle: !inHost || getPlatform()?.info.e2e === true,
        appVersion: getPlatform()?.info.version,
        store,
        syncOptions: {
          onlineRoots,
          // Large uploads read stored files in slices and show in the transfers list.
          loadBlob: (key) => import('../files/blobs').then((m) => m.loadBlob(key)),
          startTransfer: (entry) => transfers.startTransfer(entry),
          device: () => {
            const info = getPlatform()?.info;
            return { ...(inHost && info?.deviceId ? { id: info.deviceId } : {}), name: info?.hostName || 'Browser', version: info?.version ?? '', localFiles: inHost };
          },
          ...accessParts.accountDecisions(),
        },
        backups: { flush: store.flush, deleteBlobs: (keys) => import('../files/blobs').then((m) => m.deleteBlobs(keys)) },
      }),
  };
}

// On a start that shows the sign-in screen the sync engine boots after the areas, once the
// screen is on screen: its module is the largest the start would load, and the screen's first
// page needs no engine. The frame and a sign-in wait for it (areaWiring.ts).
let lateGraph: (() => Promise<void>) | null = null;

async function loadGraphWhenNeeded(): Promise<{ bootGraph(): Promise<unknown> }> {
  if (!(await startsSignedOut())) return loadGraph();
  lateGraph = () =>
    loadGraph()
      .then((graph) => graph.bootGraph())
      .then(
        () => undefined,
        (e) => {
          meldeStart('microsoft', e);
        },
      );
  return { bootGraph: async () => {} };
}

// The file roots pushed through Graph: in the browser every root with a storage, in the desktop
// host those without local files on this device (a sync client carries the others).
function onlineRoots(state: { fileRoots: { id: string; storage?: unknown; localPaths?: Record<string, string> }[] }): Set<string> {
  const device = getPlatform()?.info.deviceId;
  return new Set(state.fileRoots.filter((r) => r.storage && (!inHost || !device || !r.localPaths?.[device])).map((r) => r.id));
}

let root: Root | null = null;
const container = document.getElementById('root');

// The application's render runs in a transition: React builds its many components in slices and
// gives the thread back between them, instead of holding the page for the whole frame at once.
// It then commits some tasks later; the frame callbacks the boot asks for wait for that commit,
// so that its first-frame mark still stands for the application on screen.
let committed: Promise<void> = Promise.resolve();

function Committed({ done, children }: { done: () => void; children: ReactNode }) {
  useLayoutEffect(() => done(), [done]);
  return children;
}

void boot({
  inHost,
  ownWindow,
  userAgent: navigator.userAgent,
  platform: inHost ? desktopPlaceholder() : webPlatform(),
  hostPlatform: (p) => hostPlatform(p),
  followerHandshake: () => import('./fenster/start').then((m) => m.handshake()),
  loadDemoVariant,
  warmDemoVariant,
  loadWiring: () => import('../state/wire'),
  wiring: {
    saveReporter: noticeSaveReporter,
    seeds: pageSeeds,
    // Loaded on first use, so the start does not wait for the blob store's module.
    blobStore: { put: (blob) => import('../files/blobs').then((m) => m.putBlob(blob)) },
  },
  loadStore: () =>
    import('../state/core/store').then((store) => {
      bindKitStore(store);
      return store;
    }),
  connectPage: connectStoreToPage,
  loadApp: wireApp,
  loadGraph: graphWanted ? loadGraphWhenNeeded : undefined,
  bootFrame: BootFrame,
  frameShown,
  meldeStart: (area, error) => meldeStart(area, error),
  // The desktop start: link rules, the close handler, drafts and the file mirror (main window only).
  loadSession: () => import('../session/session').then((session) => ({ startDesktop: () => session.startDesktop(DESKTOP_PARTS) })),
  afterStart: (platform, store) => {
    startNoticeServices({ platform, store: store as StartedPage['store'] });
  },
  invoke: (name, payload) => hostInvoke(name, payload),
  render: (node, now) => {
    if (!container) return;
    const r = (root ??= createRoot(container));
    if (now) {
      flushSync(() => r.render(node));
      return;
    }
    let done = () => {};
    committed = new Promise<void>((resolve) => (done = resolve));
    startTransition(() => r.render(createElement(Committed, { done, children: node })));
  },
  nextFrame: (run) => void committed.then(() => requestAnimationFrame(run)),
  mark: (name) => {
    try {
      performance.mark(name);
    } catch {
      // Marks are only for the developer tools.
    }
  },
});
