// The interface start, in its fixed order: log, platform (with the window's
// frame drawn as soon as it is up) and saved state, demo variant and language,
// the large modules, Microsoft 365, the first render under the error boundary,
// then the desktop services.
import { createElement, type ComponentType, type ReactNode } from 'react';
import type { PlatformObject, StateRepair } from '../state/platform/platform';
import { isUnreadableState, setPlatform } from '../state/platform/platform';
import type { DomainWiring } from '../state/wire';
import type { StoredSnapshot } from '../state/core/snapshot';
import { handOverStored } from '../state/core/stored';
import { nextTask } from '../state/core/backgroundPause';
import { awaitFirstView, holdForFirstFrame } from '../state/core/firstView';
import { appLog, errorText, installAppLog, logMark, setProcessStart } from './applog';
import { FaultBoundary, FaultScreen, faultServices, TestFault } from './fault';
import { installKeyBlocking } from './keys';
import { currentLang, initLang, loadSampleMap, localeTag, onLangChange, preloadMessages, registerMessages, t } from './lang';
import { errorReport } from './report';

export interface ProjectWindowController {
  attach(): void;
  startProjectWindow(): Promise<void>;
}

export interface AppModule {
  App: ComponentType;
  loadProjectWindow?: () => Promise<ProjectWindowController>;
  /** Runs once the application's first frame is on screen, before the desktop services start. */
  afterFirstFrame?: () => void;
}

export interface StoreModule {
  resetSignedOut?: () => Promise<void> | void;
  flush?: () => Promise<void>;
  /** Web build: another tab stored the state. */
  adoptWebState?: (text: string | null) => void;
}

/** The wiring module of the state (state/wire.ts). */
export interface WiringModule {
  wireDomain(w: DomainWiring): void;
}

/** What the boot runs; the entry module supplies the real modules, tests supply fakes. */
export interface BootParts {
  inHost: boolean;
  ownWindow: boolean;
  userAgent: string;
  /** The page's platform object, chosen when the entry module loads. */
  platform: PlatformObject;
  /** Fills the desktop placeholder over the host commands. */
  hostPlatform?: (p: PlatformObject) => PlatformObject;
  /** The follower handshake of a secondary window with the main window. */
  followerHandshake?: () => Promise<void>;
  /** Loads the demo variant and answers its flavour (null: standard). */
  loadDemoVariant?: () => Promise<string | null>;
  /** After the wiring: works out, in slices, what the first screen reads of a demo set built at this start. */
  warmDemoVariant?: () => Promise<void>;
  /** Loads the wiring of the core and the domain library; run before the store starts. */
  loadWiring?: () => Promise<WiringModule>;
  /** What the wiring takes beyond the language: the demo seeds, the save reporter, mounts. */
  wiring?: Partial<Pick<DomainWiring, 'seeds' | 'saveReporter' | 'mounts' | 'blobStore'>>;
  loadStore: () => Promise<StoreModule>;
  /** Connects the store to the page (unload, the web build's storage event, the test driver). */
  connectPage?: (store: StoreModule, platform: PlatformObject) => void;
  loadApp: () => Promise<AppModule>;
  /**
   * The window's frame drawn before the stored state and the large modules are in (title bar,
   * window buttons, empty panes); it reports through onShown once it is in the document.
   */
  bootFrame?: ComponentType<{ ownWindow: boolean; platformReady: boolean; onShown?: () => void }>;
  /**
   * When (page clock) the frame that the entry painted from its own markup, before the start was
   * loaded, came on screen; null when it painted none. That paint is the window's first frame.
   */
  frameShown?: () => Promise<number> | null;
  loadGraph?: () => Promise<{ bootGraph(): Promise<unknown> }>;
  loadSession?: () => Promise<{ startDesktop(): Promise<void> }>;
  /** Reports a failed start area as a notice; console only until the notice list exists. */
  meldeStart?: (area: string, error: unknown) => void;
  /** Services that start once the page is up (the activity watcher, for one). */
  afterStart?: (platform: PlatformObject, store: StoreModule) => void;
  invoke: (name: string, payload?: unknown) => Promise<unknown>;
  /** Renders into the page's root; `now` commits before returning instead of in a later task. */
  render: (node: ReactNode, now?: boolean) => void;
  nextFrame: (run: () => void) => void;
  /** Settles once the start's first view is on screen, or after a while where none comes; the desktop services wait for it. */
  firstView?: () => Promise<void>;
  mark: (name: string) => void;
}

/**
 * Reads the stored state through the platform and hands it to the store. A
 * stored state that was read but cannot be decoded is handed over as
 * unreadable (the store keeps it and writes nothing); a platform call that
 * fails says nothing about the stored state: the boot goes on without it.
 */
/** What the host mended while loading; a failed question mends nothing. */
async function stateRepair(platform: PlatformObject): Promise<StateRepair | null> {
  try {
    return (await platform.stateLoadReport?.()) ?? null;
  } catch (e) {
    console.warn('Ladebericht', e);
    return null;
  }
}

async function loadStoredState(platform: PlatformObject, initialised: () => void, secondary: boolean): Promise<void> {
  let snapshot: StoredSnapshot = null;
  let journal: string[] | null = null;
  try {
    await platform.init();
    initialised();
    snapshot = (await platform.loadState()) as StoredSnapshot;
    if (snapshot === null && platform.journal) snapshot = (await platform.journal.loadSnapshot()) as StoredSnapshot;
    // Journal lines are read whenever a state was found: on the web too, lines
    // written after a local-storage state must not be lost. The store replays
    // only those newer than the snapshot.
    if (snapshot !== null && platform.journal) journal = await platform.journal.load();
    handOverStored({ snapshot, journal, repair: await stateRepair(platform), secondary });
  } catch (e) {
    console.error('Plattform', e);
    if (isUnreadableState(e)) handOverStored({ snapshot: null, journal: null, error: e, secondary });
    else handOverStored({ snapshot: null, journal: null, unavailable: e, secondary });
  }
}

// How long the start holds its module loading back for the frame to be painted, and how long the
// desktop start waits for the application's first frame. A hidden window may get no animation
// frames at all; then the start goes on after these.
const FRAME_WAIT_MS = 100;
const APP_FRAME_WAIT_MS = 1000;

/**
 * The longest the desktop services and the parts drawn after the frame (kit/later) wait for the
 * first view (a start may show none). The services' first work (the file mirror, drafts, the
 * local API) went on between the first view's chunk and its render, which a large company's
 * start then showed a tenth of a second or more later.
 */
const FIRST_VIEW_WAIT_MS = 1500;

interface ShownFrame {
  /** Settles once the frame has been painted, or after FRAME_WAIT_MS. */
  painted: Promise<void>;
  /** Draws the frame again once the platform knows what the window has. */
  platformReady(): void;
}

/**
 * Draws the frame at once, in the entry's own task, so that the page's first rendering already
 * shows it: a later frame can come much later while the start loads its modules. The module
 * steps that follow wait for its paint (bounded), since they are long tasks.
 */
function showBootFrame(parts: BootParts): ShownFrame {
  const Frame = parts.bootFrame;
  if (!Frame) return { painted: Promise.resolve(), platformReady: () => {} };
  let done = () => {};
  const painted = new Promise<void>((resolve) => (done = resolve));
  const timer = setTimeout(done, FRAME_WAIT_MS);
  let shown = false;
  // The window's first frame on screen, with its wall-clock time like "Erstes Bild".
  const reportFrame = (at: number) => logMark('Rahmen', `um ${Math.round(performance.timeOrigin + at)}`, at);
  const early = parts.frameShown?.() ?? null;
  if (early !== null) {
    void early.then(reportFrame);
    // The same frame is in the page already: the steps that follow need not wait for this one's
    // paint, which comes behind the window's first composite.
    clearTimeout(timer);
    done();
  }
  const onShown = () => {
    if (shown) return;
    shown = true;
    parts.nextFrame(() => {
      if (early === null) {
        parts.mark('dv:frame');
        // The next animation frame begins once this one has been composited (firstFrameMark.ts).
        parts.nextFrame(() => reportFrame(performance.now()));
      }
      // The paint follows the frame's callbacks; go on in the task after it.
      setTimeout(() => {
        clearTimeout(timer);
        done();
      }, 0);
    });
  };
  const draw = (platformReady: boolean) => {
    try {
      parts.render(createElement(Frame, { ownWindow: parts.ownWindow, platformReady, onShown }), true);
    } catch (e) {
      // The frame only bridges the wait; the start goes on without it.
      appLog('warn', 'start', errorText(e));
      clearTimeout(timer);
      done();
    }
  };
  draw(false);
  return { painted, platformReady: () => draw(true) };
}

export async function boot(parts: BootParts): Promise<void> {
  let crashed = false;
  let releaseFrame = () => {};
  try {
    installAppLog();
    logMark('Start', parts.userAgent);
    preloadMessages();

    if (parts.ownWindow && parts.followerHandshake) await parts.followerHandshake();

    const platform = parts.inHost && parts.hostPlatform ? parts.hostPlatform(parts.platform) : parts.platform;
    setPlatform(platform);
    // The frame goes up now, while the stored state is still being read; the application
    // replaces it. Its first render gets a task of its own: the page's frame is on screen
    // already, and the evaluation of the modules before it takes most of a frame's time.
    await nextTask();
    const frame = showBootFrame(parts);
    await loadStoredState(platform, frame.platformReady, parts.ownWindow);
    await frame.painted;
    faultServices.platform = platform.info.platform;
    setProcessStart(platform.info.startedAt);

    parts.mark('dv:platform');
    if (parts.inHost) installKeyBlocking();
    logMark('Plattform', `Version ${platform.info.version || '?'} ${platform.kind}`);

    const variant = (parts.loadDemoVariant?.() ?? Promise.resolve(null)).then((flavour) => {
      if (flavour) loadSampleMap(flavour, currentLang()).catch(() => {});
      return flavour;
    });
    variant.catch(() => {});

    try {
      await initLang(platform.info.locales);
    } catch (e) {
      console.error('Sprache', e);
    }

    let flavour: string | null = null;
    try {
      flavour = await variant;
    } catch (e) {
      console.error('Beispieldaten', e);
    }
    try {
      await loadSampleMap(flavour ?? 'standard', currentLang());
    } catch (e) {
      console.error('Beispieldaten', e);
    }

    if (platform.setLocale) {
      // The language's listeners also hear each message table that registers later, as views
      // load: the host is told only of a language it has not heard yet.
      let told: string | null = null;
      const tell = () => {
        const lang = currentLang();
        if (lang === told) return;
        told = lang;
        platform.setLocale?.(lang).catch(() => {
          if (told === lang) told = null;
        });
      };
      tell();
      onLangChange(tell);
    }

    // The one wiring step: language, texts, derived values, upgrade steps,
    // save reports, demo seeds and mounts, before anything starts the store.
    if (parts.loadWiring) {
      const wiring = await parts.loadWiring();
      wiring.wireDomain({ t, lang: currentLang, localeTag, registerMessages, ...parts.wiring });
      // The first render of the sidebar and the projects table then finds the large set's
      // per-project values kept instead of working them out in one long task.
      try {
        await parts.warmDemoVariant?.();
      } catch (e) {
        console.error('Beispieldaten', e);
      }
    }

    // The host's two start questions go out while the large modules load, instead of one after
    // the other once they are in: the first frame waits for neither round trip on its own.
    const ask = (name: string) => (parts.inHost ? Promise.resolve().then(() => parts.invoke(name)).catch(() => null) : Promise.resolve(null));
    const crashAnswer = ask('app_crash_take');
    const testFaultAnswer = ask('app_test_fault');

    // A list a view asks for ahead waits until the application's first frame is up.
    releaseFrame = holdForFirstFrame();
    const [graph, app, session, store] = await Promise.all([
      parts.loadGraph?.() ?? Promise.resolve(null),
      parts.loadApp(),
      parts.loadSession?.() ?? Promise.resolve(null),
      parts.loadStore(),
    ]);
    faultServices.resetSignedOut = store.resetSignedOut;
    faultServices.flushState = store.flush;
    parts.connectPage?.(store, platform);

    let controller: ProjectWindowController | null = null;
    if (parts.ownWindow && app.loadProjectWindow) {
      controller = await app.loadProjectWindow();
      controller.attach();
    }

    if (graph) {
      try {
        await graph.bootGraph();
      } catch (e) {
        (parts.meldeStart ?? ((area, err) => console.error(`Start: ${area}`, err)))('microsoft', e);
      }
    }

    parts.mark('dv:modules');
    logMark('Module');

    const crash = ((await crashAnswer) as string | null) ?? null;
    const testFault = (await testFaultAnswer) === true;

    const viewUp = parts.firstView?.() ?? awaitFirstView(FIRST_VIEW_WAIT_MS);
    if (crash) {
      crashed = true;
      parts.render(createElement(FaultScreen, { error: crash, report: errorReport('webview', crash), title: t('fault.crashed') }));
    } else {
      parts.render(createElement(FaultBoundary, { place: 'wurzel' }, createElement(testFault ? TestFault : app.App)));
    }

    // The desktop services start once the application is on screen: their first work (the file
    // mirror, drafts, the local API) would otherwise compete with its first paint.
    const appShown = new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, APP_FRAME_WAIT_MS);
      parts.nextFrame(() => {
        parts.mark('dv:first-frame');
        // With the wall-clock time of the frame on screen, so that a start can be timed from its
        // exec: the next animation frame begins once this one has been composited.
        parts.nextFrame(() => logMark('Erstes Bild', `um ${Math.round(performance.timeOrigin + performance.now())}`));
        // The paint follows the frame's callbacks; go on in the task after it.
        setTimeout(() => {
          clearTimeout(timer);
          resolve();
        }, 0);
      });
    });

    void appShown.then(releaseFrame);

    if (!crashed) {
      await appShown;
      app.afterFirstFrame?.();
      await viewUp;
      if (session) await session.startDesktop();
      if (controller) await controller.startProjectWindow();
      parts.afterStart?.(platform, store);
    }
  } catch (e) {
    releaseFrame();
    appLog('error', 'start', errorText(e));
    parts.render(createElement(FaultScreen, { error: e, report: errorReport('start', e) }));
  }
}
