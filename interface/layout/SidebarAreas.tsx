// The sidebar's two areas, my personal place and the company, with their open
// counts and menus. With own windows, a middle click or dragging a row out of
// the window opens the area in a window of its own.
import type { MouseEvent, PointerEvent, ReactNode } from 'react';
import { Building2, User } from 'lucide-react';
import type { AppState } from '../state/core/records';
import { Avatar } from '../kit/primitives';
import { useMenu, type MenuEntries } from '../kit/menu';
import { openDialog } from '../kit/shellLinks';
import { t } from '../shell/lang';
import { canOpenWindows, navigate, openScopeWindow, scopeHref, useRoute } from '../shell/navigation';
import type { Scope } from '../shell/page';
import { areaCount, type AreaCount } from './areaCounts';
import { startItemDrag, type Point } from './dnd/engine';
import { useFrame } from './frameState';
import { hasDialog } from './views';

export interface AreaMenuHooks {
  canOpenWindows: boolean;
  hasDialog: (type: string) => boolean;
  openWindow: (scope: Scope) => void;
  openDialog: (request: { type: string }) => void;
  navigate: typeof navigate;
}

/**
 * An area's menu: its own window, its settings and, for the company, the
 * templates. Entries whose dialog is not there yet stay out.
 */
export function areaMenuEntries(scope: Scope, hooks: AreaMenuHooks): MenuEntries {
  const settings = scope === 'company' ? (['common.companySettings', 'company-setup'] as const) : (['common.mySettings', 'personal-setup'] as const);
  return [
    hooks.canOpenWindows && { label: t('fenster.open'), onSelect: () => hooks.openWindow(scope) },
    hooks.hasDialog(settings[1]) && { label: t(settings[0]), opens: true, onSelect: () => hooks.openDialog({ type: settings[1] }) },
    scope === 'company' && { label: t('common.templates'), onSelect: () => hooks.navigate({ scope: 'company', projectId: null, tab: 'templates' }) },
  ];
}

export function areaName(state: AppState, scope: Scope): string {
  if (scope === 'company') return state.company?.name || t('common.company');
  return state.people.find((p) => p.id === state.me)?.name || t('shell.personalArea');
}

function openAreaWindow(scope: Scope, name: string, at?: Point): void {
  void openScopeWindow(scope, name, scopeHref(scope), at);
}

const pageHooks = (name: string): AreaMenuHooks => ({
  canOpenWindows: canOpenWindows(),
  hasDialog,
  openWindow: (scope) => openAreaWindow(scope, name),
  openDialog,
  navigate,
});

export function AreaCountBadge({ count }: { count: AreaCount }) {
  if (count.count <= 0) return null;
  const label = t(count.label, { count: count.count });
  return (
    <span className="app-count" aria-label={label} data-tip={t(count.tip)}>
      {count.count}
    </span>
  );
}

export function AreaRows() {
  const route = useRoute();
  const person = useFrame((s) => s.people.find((p) => p.id === s.me) ?? null, null);
  const names = useFrame((s) => ({ personal: areaName(s, 'personal'), company: areaName(s, 'company') }), { personal: '', company: '' });
  const counts = useFrame((s) => ({ personal: areaCount(s, 'personal'), company: areaCount(s, 'company') }), null);
  const menu = useMenu();
  const windows = canOpenWindows();

  const row = (scope: Scope, icon: ReactNode) => {
    const selected = route.scope === scope && route.projectId === null;
    const count = counts?.[scope];
    return (
      <a
        href={`#/${scope}`}
        className={`area-row${selected ? ' is-selected' : ''}`}
        aria-current={selected ? 'page' : undefined}
        data-scope={scope}
        onClick={(e) => {
          e.preventDefault();
          navigate({ scope, projectId: null });
        }}
        onAuxClick={(e: MouseEvent) => {
          if (e.button !== 1 || !windows) return;
          e.preventDefault();
          openAreaWindow(scope, names[scope]);
        }}
        onContextMenu={(e) => {
          const entries = areaMenuEntries(scope, pageHooks(names[scope]));
          if (!entries.some(Boolean)) return;
          e.preventDefault();
          menu.openAt(e, entries, names[scope]);
        }}
        onPointerDown={(e: PointerEvent) => {
          if (!windows) return;
          startItemDrag(e, () => ({ kind: 'project', items: [{ kind: 'project', id: `bereich:${scope}`, title: names[scope] }] }), {
            onOutside: (at) => openAreaWindow(scope, names[scope], at),
          });
        }}
      >
        <span className="area-icon">{icon}</span>
        <span className="area-name dv-ellipsis">{names[scope]}</span>
        {count && <AreaCountBadge count={count} />}
      </a>
    );
  };
  return (
    <nav className="sidebar-areas" aria-label={t('shell.areas')}>
      {row('personal', person ? <Avatar person={person} size={22} title={false} /> : <User size={18} aria-hidden="true" />)}
      {row('company', <Building2 size={18} aria-hidden="true" />)}
      {menu.element}
    </nav>
  );
}
