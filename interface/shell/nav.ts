// Navigation: the current route of this window, its history entries, the
// memory of the last tab and item per place, own windows and list scope.
import { useSyncExternalStore } from 'react';
import type { BackStack } from './backStack';
import type { HistoryEnv, HistoryState } from './historyEnv';
import type { Scope } from './page';
import type { DevicePrefs, StorageLike } from './prefs';
import {
  formatRoute,
  memoryKey,
  parseRoute,
  tabsWith,
  type Route,
  type TabFilter,
} from './routes';

export const NAV_PLACES_KEY = 'drovanta-projects:nav-places';
export const WINDOW_GEOMETRY_KEY = 'drovanta-projects:fenster';
export const LIST_SCOPE_PREF = 'drovanta:list-filter';
const MEMORY_LIMIT = 400;
const GEOMETRY_LIMIT = 100;
const MEMORY_WRITE_DELAY_MS = 300;

export type Ort = { kind: 'project'; id: string } | { kind: 'scope'; scope: Scope };
export interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
  maximized: boolean;
}

export interface RoutePart {
  scope?: Scope;
  projectId?: string | null;
  tab?: string;
  item?: string | null;
}

export interface NavigateOptions {
  replace?: boolean;
  push?: HistoryState;
}

interface PlaceMemory {
  item: Record<string, string>;
  tab: Record<string, string>;
}

export interface NavDeps {
  env: HistoryEnv;
  back: BackStack;
  storage: (StorageLike & { removeItem?(key: string): void }) | null;
  prefs: Pick<DevicePrefs, 'get' | 'set'>;
  /** The place this window is limited to (a project or scope window), or null in the main window. */
  windowPlace: Ort | null;
  /** Shows a route in the main window (from an own window). */
  routeToMain: (fragment: string) => void;
  /** Records that a project was used (the recent list). */
  noteProjectUse: (projectId: string) => void;
  /** Subscribes to another window's change of a storage key; optional. */
  onStorage?: (listener: (key: string | null) => void) => () => void;
  schedule?: (run: () => void, ms: number) => () => void;
}

function readJson(storage: NavDeps['storage'], key: string): unknown {
  try {
    const text = storage?.getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Puts a key last (newest); a null value removes it; keeps at most `limit` members. */
function remember<T>(map: Record<string, T>, key: string, value: T | null, limit: number): Record<string, T> {
  const next = { ...map };
  delete next[key];
  if (value !== null) next[key] = value;
  const keys = Object.keys(next);
  for (const old of keys.slice(0, Math.max(0, keys.length - limit))) delete next[old];
  return next;
}

export function placeKey(ort: Ort): string {
  return ort.kind === 'project' ? ort.id : `bereich:${ort.scope}`;
}

export function createNav(deps: NavDeps) {
  const { env, back } = deps;
  const schedule =
    deps.schedule ??
    ((run: () => void, ms: number) => {
      const id = setTimeout(run, ms);
      return () => clearTimeout(id);
    });
  let filter: TabFilter = () => true;
  let memory: PlaceMemory | null = null;
  let cancelWrite: (() => void) | null = null;
  const listeners = new Set<(route: Route) => void>();
  const placeListeners = new Set<(place: { scope: Scope; projectId: string | null }) => void>();

  const tabsOf = (route: Pick<Route, 'scope' | 'projectId'>) => tabsWith(filter, route);

  function places(): PlaceMemory {
    if (memory) return memory;
    const raw = readJson(deps.storage, NAV_PLACES_KEY);
    memory = {
      item: isObject(raw) && isObject(raw.item) ? (raw.item as Record<string, string>) : {},
      tab: isObject(raw) && isObject(raw.tab) ? (raw.tab as Record<string, string>) : {},
    };
    return memory;
  }

  deps.onStorage?.((key) => {
    if (key === NAV_PLACES_KEY) memory = null;
  });

  function writeSoon(): void {
    cancelWrite?.();
    cancelWrite = schedule(() => {
      cancelWrite = null;
      try {
        deps.storage?.setItem(NAV_PLACES_KEY, JSON.stringify(places()));
      } catch {
        // Ignored: the memory is then only kept for this page.
      }
    }, MEMORY_WRITE_DELAY_MS);
  }

  const itemKey = (route: Pick<Route, 'scope' | 'projectId' | 'tab'>) => `${memoryKey(route)}|${route.tab}`;

  function rememberRoute(route: Route): void {
    const m = places();
    memory = {
      item: remember(m.item, itemKey(route), route.item, MEMORY_LIMIT),
      tab: remember(m.tab, memoryKey(route), route.tab, MEMORY_LIMIT),
    };
    writeSoon();
  }

  function shows(route: Route): boolean {
    const own = deps.windowPlace;
    if (!own) return true;
    if (own.kind === 'project') return route.projectId === own.id;
    return route.projectId === null && route.scope === own.scope;
  }

  function ownFragment(): string {
    const own = deps.windowPlace!;
    return own.kind === 'project' ? `#/project/${own.id}/files` : `#/${own.scope}/`;
  }

  let current: Route = parseRoute(env.hash(), filter);
  if (!shows(current)) {
    env.replace(env.state(), ownFragment());
    current = parseRoute(env.hash(), filter);
  }
  const startedOnProject = current.projectId !== null;
  const startScope = current.scope;
  rememberRoute(current);

  function tell(previous: Route): void {
    for (const l of [...listeners]) l(current);
    if (previous.scope !== current.scope || previous.projectId !== current.projectId) {
      for (const l of [...placeListeners]) l({ scope: current.scope, projectId: current.projectId });
    }
  }

  env.onHashChange(() => {
    const next = parseRoute(env.hash(), filter);
    if (!shows(next)) {
      env.replace(env.state(), formatRoute(current));
      deps.routeToMain(formatRoute(next));
      return;
    }
    const previous = current;
    current = next;
    rememberRoute(next);
    tell(previous);
  });

  function navigate(part: RoutePart, options: NavigateOptions = {}): void {
    const cur = current;
    const next: Route = { ...cur, ...part } as Route;
    if (part.scope !== undefined && part.projectId === undefined) next.projectId = null;
    if (next.projectId === undefined) next.projectId = null;
    const placeChanged = memoryKey(next) !== memoryKey(cur);
    const placeGiven = part.projectId !== undefined || part.scope !== undefined;
    if (part.tab === undefined && placeGiven) {
      const tabs = tabsOf(next);
      const remembered = places().tab[memoryKey(next)];
      if (placeChanged && remembered && tabs.includes(remembered)) next.tab = remembered;
      else if (!tabs.includes(cur.tab)) next.tab = tabs[0];
    }
    const tabs = tabsOf(next);
    if (!tabs.includes(next.tab)) next.tab = tabs[0];

    if (!shows(next)) {
      if (part.item === undefined) next.item = places().item[itemKey(next)] ?? null;
      deps.routeToMain(formatRoute(next));
      return;
    }

    if (part.item === undefined && (part.tab !== undefined || placeGiven)) {
      next.item = placeChanged || next.tab !== cur.tab ? places().item[itemKey(next)] ?? null : null;
    }
    if (next.item === '') next.item = null;

    const entry = env.state();
    const sameView = memoryKey(next) === memoryKey(cur) && next.tab === cur.tab;
    const narrowTabSwitch =
      !options.replace &&
      options.push === undefined &&
      env.narrow() &&
      !placeChanged &&
      next.tab !== cur.tab &&
      entry?.drovantaDetail !== true;
    const replace = options.replace === true || (narrowTabSwitch && entry?.dvTab === true);
    const fragment = formatRoute(next);

    if (next.projectId !== null && next.projectId !== cur.projectId) deps.noteProjectUse(next.projectId);
    current = next;
    rememberRoute(next);

    if (replace) {
      if (sameView && entry?.drovantaDetail === true) {
        if (!next.item) back.goBack();
        else back.runAfterBack(() => env.replace(back.keepLayer({ drovantaDetail: true }), fragment));
      } else {
        const state = options.push ?? (narrowTabSwitch ? { dvTab: true } : null);
        back.runAfterBack(() => env.replace(back.keepLayer(state), fragment));
      }
    } else if (fragment !== env.hash()) {
      const state = options.push ?? (narrowTabSwitch ? { dvTab: true } : null);
      back.runAfterBack(() => env.push(state, fragment));
    }
    tell(cur);
  }

  function recheckTab(): void {
    const tabs = tabsOf(current);
    if (tabs.includes(current.tab)) {
      const written = formatRoute(current);
      const shown = parseRoute(env.hash(), () => true);
      if (shown.tab === current.tab && env.hash() !== written) back.runAfterBack(() => env.replace(env.state(), written));
      return;
    }
    const fallback = parseRoute(formatRoute({ ...current, item: null }), filter).tab;
    navigate({ tab: fallback }, { replace: true });
  }

  function listScope(): Scope {
    const v = deps.prefs.get(LIST_SCOPE_PREF);
    if (v === 'personal' || v === 'company') return v;
    return startedOnProject ? startScope : 'personal';
  }

  return {
    currentRoute: () => current,
    navigate,
    selectItem: (item: string | null) => navigate({ item }, { replace: true }),
    openItem(item: string) {
      if (current.item === item) return;
      if (env.narrow() && !current.item) navigate({ item }, { push: { drovantaDetail: true } });
      else navigate({ item }, { replace: true });
    },
    openProject: (projectId: string, parts: RoutePart = {}) => navigate({ ...parts, projectId, scope: listScope() }),
    tabsOf,
    setTabFilter(next: TabFilter) {
      filter = next;
      recheckTab();
    },
    recheckTab,
    listScope,
    setListScope(scope: Scope) {
      if (scope === listScope()) return;
      deps.prefs.set(LIST_SCOPE_PREF, scope);
      if (current.projectId !== null && current.scope !== scope) navigate({ scope, projectId: current.projectId, tab: current.tab, item: current.item }, { replace: true });
    },
    projectHref(projectId: string, tab?: string, item?: string | null) {
      const m = places();
      const t = tab ?? m.tab[`p:${projectId}`] ?? 'files';
      const route: Route = { scope: 'personal', projectId, tab: t, item: null };
      route.item = item !== undefined ? item : m.item[itemKey(route)] ?? null;
      return formatRoute(route);
    },
    scopeHref(scope: Scope, tab?: string, item?: string | null) {
      const m = places();
      const base = { scope, projectId: null };
      const remembered = m.tab[scope];
      const t = tab ?? (remembered && tabsOf(base).includes(remembered) ? remembered : parseRoute(`#/${scope}`, filter).tab);
      const route: Route = { scope, projectId: null, tab: t, item: null };
      route.item = item !== undefined ? item : m.item[itemKey(route)] ?? null;
      return formatRoute(route);
    },
    subscribe(listener: (route: Route) => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    onPlaceChange(listener: (place: { scope: Scope; projectId: string | null }) => void) {
      placeListeners.add(listener);
      return () => {
        placeListeners.delete(listener);
      };
    },
    /** Test seam: the place memory as it is now. */
    placeMemory: () => places(),
  };
}

export type Nav = ReturnType<typeof createNav>;

/** The window geometry store, read from browser storage on every use. */
export function createGeometryStore(storage: StorageLike | null) {
  const read = (): Record<string, Geometry> => {
    const raw = readJson(storage, WINDOW_GEOMETRY_KEY);
    return isObject(raw) ? (raw as Record<string, Geometry>) : {};
  };
  return {
    savedGeometry: (key: string): Geometry | null => read()[key] ?? null,
    saveGeometry(key: string, geometry: Geometry) {
      try {
        storage?.setItem(WINDOW_GEOMETRY_KEY, JSON.stringify(remember(read(), key, geometry, GEOMETRY_LIMIT)));
      } catch {
        // Ignored.
      }
    },
  };
}

/** Hooks over a nav instance: each hands out the same record until a member changes. */
export function navHooks(nav: Nav) {
  let place: { scope: Scope; projectId: string | null; tab: string } | null = null;
  let projectPlace: { scope: Scope; projectId: string | null } | null = null;
  const placeSnapshot = () => {
    const r = nav.currentRoute();
    if (!place || place.scope !== r.scope || place.projectId !== r.projectId || place.tab !== r.tab) {
      place = { scope: r.scope, projectId: r.projectId, tab: r.tab };
    }
    return place;
  };
  const projectSnapshot = () => {
    const r = nav.currentRoute();
    if (!projectPlace || projectPlace.scope !== r.scope || projectPlace.projectId !== r.projectId) {
      projectPlace = { scope: r.scope, projectId: r.projectId };
    }
    return projectPlace;
  };
  return {
    useRoute: () => useSyncExternalStore(nav.subscribe, nav.currentRoute, nav.currentRoute),
    usePlace: () => useSyncExternalStore(nav.subscribe, placeSnapshot, placeSnapshot),
    useProjectPlace: () => useSyncExternalStore(nav.subscribe, projectSnapshot, projectSnapshot),
  };
}
