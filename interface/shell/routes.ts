// Routes: the place and tab a window shows, written into the address fragment.
import { t } from './lang';
import type { Scope } from './page';

export interface Route {
  scope: Scope;
  projectId: string | null;
  tab: string;
  item: string | null;
}

export const PROJECT_TABS = ['files', 'mail', 'tasks', 'chat', 'calendar', 'contacts', 'notes', 'insights'] as const;
export const PERSONAL_TABS = ['files', 'mail', 'tasks', 'chat', 'calendar', 'contacts', 'notes', 'insights'] as const;
export const COMPANY_TABS = [
  'projects',
  'files',
  'mail',
  'tasks',
  'chat',
  'calendar',
  'contacts',
  'notes',
  'people',
  'templates',
  'insights',
] as const;

const LABEL_KEYS: Record<string, string | null> = {
  projects: 'common.projects',
  files: 'common.files',
  mail: null,
  tasks: 'common.tasks',
  chat: null,
  calendar: 'common.calendar',
  contacts: 'common.contacts',
  notes: 'common.notes',
  people: 'common.employees',
  templates: 'common.templates',
  insights: 'common.analytics',
};
const FIXED_LABELS: Record<string, string> = { mail: 'Mail', chat: 'Chat' };

/** Tab labels, looked up on every read so that they follow the language. */
export const TAB_LABELS: Readonly<Record<string, string>> = Object.defineProperties(
  {},
  Object.fromEntries(
    Object.entries(LABEL_KEYS).map(([tab, key]) => [
      tab,
      { enumerable: true, get: () => (key === null ? FIXED_LABELS[tab] : t(key)) },
    ]),
  ),
);

export type TabFilter = (tab: string) => boolean;

export function placeTabs(route: Pick<Route, 'scope' | 'projectId'>): readonly string[] {
  if (route.projectId !== null) return PROJECT_TABS;
  return route.scope === 'company' ? COMPANY_TABS : PERSONAL_TABS;
}

export function defaultTab(route: Pick<Route, 'scope' | 'projectId'>): string {
  if (route.projectId !== null) return 'files';
  return route.scope === 'company' ? 'projects' : 'mail';
}

/** The tabs of the route's place that pass the filter; all of them when none passes. */
export function tabsWith(filter: TabFilter, route: Pick<Route, 'scope' | 'projectId'>): string[] {
  const all = placeTabs(route);
  const shown = all.filter(filter);
  return shown.length ? shown : [...all];
}

/** "p:" and the project id for a project, else the scope. */
export function memoryKey(route: Pick<Route, 'scope' | 'projectId'>): string {
  return route.projectId !== null ? `p:${route.projectId}` : route.scope;
}

export function parseRoute(fragment: string, filter: TabFilter): Route {
  let rest = fragment.startsWith('#/') ? fragment.slice(2) : fragment.startsWith('#') ? fragment.slice(1) : fragment;
  const parts = rest.split('?');
  rest = parts[0];
  const query = new URLSearchParams(parts[1] ?? '');
  const pieces = rest.split('/').filter(Boolean);
  const rawItem = query.get('item');
  const item = rawItem ? rawItem : null;
  if (pieces[0] === 'project' && pieces[1]) {
    const route: Route = {
      scope: query.get('from') === 'company' ? 'company' : 'personal',
      projectId: pieces[1],
      tab: pieces[2] ?? 'files',
      item,
    };
    const tabs = tabsWith(filter, route);
    if (!tabs.includes(route.tab)) route.tab = tabs.includes('files') ? 'files' : tabs[0];
    return route;
  }
  const route: Route = { scope: pieces[0] === 'company' ? 'company' : 'personal', projectId: null, tab: '', item };
  const tabs = tabsWith(filter, route);
  const fallback = defaultTab(route);
  route.tab = pieces[1] && tabs.includes(pieces[1]) ? pieces[1] : tabs.includes(fallback) ? fallback : tabs[0];
  return route;
}

export function formatRoute(route: Route): string {
  const path = route.projectId !== null ? `#/project/${route.projectId}/${route.tab}` : `#/${route.scope}/${route.tab}`;
  const query = new URLSearchParams();
  if (route.item) query.set('item', route.item);
  if (route.projectId !== null && route.scope === 'company') query.set('from', 'company');
  const q = query.toString();
  return q ? `${path}?${q}` : path;
}
