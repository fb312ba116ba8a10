// The page's navigation: one nav instance over the browser history, the
// device preferences and this window's place. Views import from here.
import { useSyncExternalStore } from 'react';
import { getPlatform } from '../state/platform/platform';
import { createBackStack, setPageBackStack } from './backStack';
import { shellBridge } from './hostShell';
import { windowHistory } from './historyEnv';
import { createGeometryStore, createNav, navHooks, placeKey, type Ort } from './nav';
import { ownWindow, scopeWindow, windowParam, type Scope } from './page';
import { devicePrefs } from './prefs';
import { noteProjectUse as noteUse } from './recent';
import { formatRoute } from './routes';

export { PROJECT_TABS, PERSONAL_TABS, COMPANY_TABS, TAB_LABELS, formatRoute, parseRoute } from './routes';
export type { Route } from './routes';
export type { Ort, Geometry, RoutePart, NavigateOptions } from './nav';
export { placeKey } from './nav';

const ownPlace: Ort | null = windowParam
  ? { kind: 'project', id: windowParam }
  : scopeWindow
    ? { kind: 'scope', scope: scopeWindow }
    : null;

function localStore() {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

/** Shows a route in the main window: through the window protocol, the opener tab, or by becoming the main page. */
export function routeToMain(fragment: string): void {
  const bridge = shellBridge();
  if (ownWindow && bridge) {
    bridge.emitTo('main', 'dv-fenster:hauptfenster', { hash: fragment }).catch((e) => console.error('Eigenes Fenster', e));
    return;
  }
  try {
    const opener = window.opener as Window | null;
    if (opener && !opener.closed) {
      opener.location.hash = fragment;
      opener.focus();
      return;
    }
  } catch {
    // Another origin or gone: load the main page here instead.
  }
  location.assign(`${location.pathname}${fragment}`);
}

type PageNav = ReturnType<typeof startNavigation>;
let page: PageNav | null = null;

function startNavigation() {
  const env = windowHistory();
  const back = createBackStack(env);
  setPageBackStack(back);
  const prefs = devicePrefs();
  const nav = createNav({
    env,
    back,
    storage: localStore(),
    prefs,
    windowPlace: ownPlace,
    routeToMain,
    noteProjectUse: (id) => noteUse(prefs, id),
    onStorage: (listener) => {
      const handler = (event: StorageEvent) => listener(event.key);
      window.addEventListener('storage', handler);
      return () => window.removeEventListener('storage', handler);
    },
  });
  return { nav, prefs, hooks: navHooks(nav), geometry: createGeometryStore(localStore()) };
}

/**
 * Starts the page's navigation: reads the address, follows the history and
 * the other windows' place memory. The entry calls it before the first render;
 * any use of the navigation before that starts it as well.
 */
export function installNavigation(): void {
  page ??= startNavigation();
}

const pageNav = (): PageNav => (page ??= startNavigation());

type Nav = PageNav['nav'];
type Hooks = PageNav['hooks'];
type GeometryStore = PageNav["geometry"];
const viaNav = <K extends keyof Nav>(key: K) => ((...args: unknown[]) => (pageNav().nav[key] as (...a: unknown[]) => unknown)(...args)) as Nav[K];
const viaHooks = <K extends keyof Hooks>(key: K) => ((...args: unknown[]) => (pageNav().hooks[key] as (...a: unknown[]) => unknown)(...args)) as Hooks[K];
const viaGeometry = <K extends keyof GeometryStore>(key: K) => ((...args: unknown[]) => (pageNav().geometry[key] as (...a: unknown[]) => unknown)(...args)) as GeometryStore[K];

export const currentRoute = viaNav('currentRoute');
export const navigate = viaNav('navigate');
export const selectItem = viaNav('selectItem');
export const openItem = viaNav('openItem');
export const openProject = viaNav('openProject');
export const projectHref = viaNav('projectHref');
export const scopeHref = viaNav('scopeHref');
export const tabsOf = viaNav('tabsOf');
export const setTabFilter = viaNav('setTabFilter');
export const recheckTab = viaNav('recheckTab');
export const listScope = viaNav('listScope');
export const setListScope = viaNav('setListScope');
export const onPlaceChange = viaNav('onPlaceChange');
export const useRoute = viaHooks('useRoute');
export const usePlace = viaHooks('usePlace');
export const useProjectPlace = viaHooks('useProjectPlace');
export const savedGeometry = viaGeometry('savedGeometry');
export const saveGeometry = viaGeometry('saveGeometry');

export function useListScope(): Scope {
  const { prefs, nav } = pageNav();
  return useSyncExternalStore(prefs.subscribe, nav.listScope, nav.listScope);
}

export function windowPlace(): Ort | null {
  return ownPlace;
}

let startLeader: (() => void) | null = null;

/**
 * Whether places can open in windows of their own: on the desktop, once the
 * window protocol has registered its leader side. Until then every "own
 * window" entry and key stays out instead of failing in the host.
 */
export function canOpenWindows(): boolean {
  const platform = getPlatform();
  return startLeader !== null && platform?.kind === 'desktop' && !platform.caps.mobile && shellBridge() !== null;
}

/** The window protocol's leader side registers its start here; it runs before the first own window opens. */
export function setWindowLeader(start: () => void): void {
  startLeader = start;
}

async function openOwn(ort: Ort, title: string, fragment: string, at?: { x: number; y: number }): Promise<boolean> {
  const bridge = shellBridge();
  if (!bridge) return false;
  if (!ownPlace) startLeader?.();
  try {
    await bridge.invoke('fenster_oeffnen', {
      ort,
      title,
      hash: fragment,
      geometry: savedGeometry(placeKey(ort)),
      at: at ? [Math.round(at.x), Math.round(at.y)] : null,
    });
    return true;
  } catch (e) {
    console.error('Eigenes Fenster', e);
    return false;
  }
}

export const openProjectWindow = (projectId: string, title: string, fragment: string, at?: { x: number; y: number }) =>
  openOwn({ kind: 'project', id: projectId }, title, fragment, at);
export const openScopeWindow = (scope: Scope, title: string, fragment: string, at?: { x: number; y: number }) =>
  openOwn({ kind: 'scope', scope }, title, fragment, at);

export function closeOwnWindow(): void {
  const win = getPlatform()?.window;
  if (ownWindow && win) {
    win.close().catch((e) => console.error('Eigenes Fenster', e));
    return;
  }
  window.close();
}

/** The address of the current route, as written. */
export const currentFragment = () => formatRoute(currentRoute());
