// A tab's context menu: open it, pin it to the phone's bar, copy its link,
// open the matching Microsoft 365 app, hide it for me.
import type { ReactNode } from 'react';
import type { AppState } from '../state/core/records';
import type { MenuEntries, MenuEntry } from '../kit/menu';
import { COMPANY_ROOT, personalRootId } from '../state/domain/files/fileLookups';
import { calendarWeekLink, composeLink, peopleLink, planLink, rootWebUrl, teamsLink } from '../state/domain/m365/m365Links';
import { canHideTab } from '../state/domain/setup/setup';
import { t } from '../shell/lang';
import type { Route } from '../shell/navigation';
import { pinChoice } from './tabPins';

export interface TabMenuContext {
  tab: string;
  label: string;
  icon: ReactNode;
  route: Route;
  /** The tabs the place shows, and on the phone with "more" tabs the pinned ones (else null). */
  visible: readonly string[];
  pinned: readonly string[] | null;
}

export interface TabMenuHooks {
  navigate(tab: string): void;
  togglePin(tab: string): void;
  copyLink(routePath: string): void;
  hideTab(tab: string, label: string): void;
  m365MenuItem(app: string, url: string, label?: string): MenuEntry | null;
}

/** The Microsoft 365 app a tab opens in, for the place: none where there is no web counterpart. */
export function tabWebApp(state: AppState, tab: string, route: Pick<Route, 'scope' | 'projectId'>): { app: string; url: string; label: string } | null {
  const project = route.projectId ? state.projects.find((p) => p.id === route.projectId) : undefined;
  const outlook = (url: string) => ({ app: 'outlook', url, label: t('common.openInOutlook') });
  switch (tab) {
    case 'mail':
      return outlook(composeLink());
    case 'calendar':
      return outlook(calendarWeekLink());
    case 'contacts':
      return outlook(peopleLink());
    case 'tasks':
      return project ? { app: 'planner', url: planLink(state, project), label: t('common.openInPlanner') } : null;
    case 'chat': {
      const channel = project && state.channels.find((c) => c.projectId === project.id && c.kind === 'channel');
      return channel ? { app: 'teams', url: teamsLink(state, channel), label: t('common.openInTeams') } : null;
    }
    case 'files': {
      const id = route.projectId ? `root:${route.projectId}` : route.scope === 'personal' ? personalRootId(state.me) : COMPANY_ROOT;
      const root = state.fileRoots.find((r) => r.id === id);
      if (!root) return null;
      const personal = root.kind === 'personal';
      return { app: personal ? 'onedrive' : 'sharepoint', url: rootWebUrl(state, root), label: t(personal ? 'common.openInOnedrive' : 'common.openInSharepoint') };
    }
    default:
      return null;
  }
}

/** The route path a tab's link names. */
export function tabPath(route: Pick<Route, 'scope' | 'projectId'>, tab: string): string {
  return route.projectId ? `/project/${route.projectId}/${tab}` : `/${route.scope}/${tab}`;
}

export function tabMenuEntries(state: AppState, c: TabMenuContext, hooks: TabMenuHooks): MenuEntries {
  const current = c.tab === c.route.tab;
  const pin = c.pinned && pinChoice(c.pinned, c.tab);
  const web = tabWebApp(state, c.tab, c.route);
  const webItem = web && hooks.m365MenuItem(web.app, web.url, web.label);
  return [
    { label: t('common.open2'), icon: c.icon, disabled: current, onSelect: () => hooks.navigate(c.tab) },
    pin && { label: t(pin.pin ? 'shell.pinToTabBar' : 'shell.unpinFromTabBar'), disabled: !pin.allowed, onSelect: () => hooks.togglePin(c.tab) },
    { label: t('common.copyLink'), onSelect: () => hooks.copyLink(tabPath(c.route, c.tab)) },
    ...(webItem ? (['divider', webItem] as const) : []),
    ...(canHideTab(c.tab)
      ? (['divider', { label: t('modules.hideTab'), disabled: c.visible.length < 2, onSelect: () => hooks.hideTab(c.tab, c.label) }] as const)
      : []),
  ];
}
