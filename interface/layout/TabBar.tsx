// The tab bar: the current place's tabs with their open counts. On narrow
// layouts the same bar sits at the bottom as the navigation bar.
import { memo, useEffect, useRef } from 'react';
import { Ellipsis } from 'lucide-react';
import { revealInRow, useNarrow } from '../kit/primitives';
import { useMenu } from '../kit/menu';
import { t } from '../shell/lang';
import { navigate, TAB_LABELS, tabsOf, useRoute } from '../shell/navigation';
import { TAB_STYLES, TabIcon } from './tabStyles';
import { useTabCounts } from './tabCounts';
import { useDropZone } from './dnd/engine';
import { tabTarget } from './dnd/tabTargets';
import { useTabKey } from './tabFilter';

const DEFAULT_PINS: Record<string, readonly string[]> = {
  project: ['files', 'mail', 'tasks', 'chat'],
  personal: ['mail', 'tasks', 'chat', 'calendar'],
  company: ['projects', 'files', 'mail', 'tasks'],
};

/** The narrow bar's tabs: all when at most five, else at most four pinned ones and the rest under "more". */
export function pinnedTabs(visible: readonly string[], set: string, stored?: readonly string[] | null): { pinned: string[]; more: string[] } {
  if (visible.length <= 5) return { pinned: [...visible], more: [] };
  const wanted = (stored ?? DEFAULT_PINS[set] ?? []).filter((tab) => visible.includes(tab));
  const pins = new Set(wanted.length ? wanted : visible.slice(0, 4));
  const pinned = visible.filter((tab) => pins.has(tab)).slice(0, 4);
  return { pinned, more: visible.filter((tab) => !pinned.includes(tab)) };
}

export const TabBar = memo(function TabBar({ lang }: { lang: string }) {
  void lang;
  const route = useRoute();
  const narrow = useNarrow();
  useTabKey();
  const tabs = tabsOf(route);
  const counts = useTabCounts(route);
  const menu = useMenu();
  const list = useRef<HTMLElement>(null);
  // Items dropped on a tab go there; resting on another tab switches to it.
  const zone = useDropZone({
    resolve: (hit, payload) => {
      const el = hit.closest<HTMLElement>('.tab[data-tab]');
      const tab = el?.dataset.tab;
      if (!el || !tab) return null;
      const spring = tab === route.tab ? undefined : () => navigate({ tab });
      const target = tabTarget(tab, payload, spring);
      return target && { ...target, el };
    },
  });
  const many = tabs.length > 8;
  const split = pinnedTabs(tabs, route.projectId !== null ? 'project' : route.scope);
  const shown = narrow ? split.pinned : tabs;
  const more = narrow ? split.more : [];
  const moreCount = more.reduce((sum, tab) => sum + (counts[tab] ?? 0), 0);
  useEffect(() => {
    const on = list.current?.querySelector<HTMLElement>('.tab.is-on');
    revealInRow(on, 32, false);
  }, [route.tab, route.projectId, route.scope]);
  return (
    <div className={`tabbar${many ? ' is-many' : ''}`}>
      <nav
        ref={(el) => {
          list.current = el;
          zone(el);
        }}
        className="tabs app-fade-x"
        role="tablist"
        aria-label={t('shell.tabs')}
      >
        {shown.map((tab) => {
          const on = tab === route.tab;
          const label = TAB_LABELS[tab] ?? tab;
          const count = counts[tab] ?? 0;
          return (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={on}
              className={`tab is-${TAB_STYLES[tab]?.color ?? 'grey'}${on ? ' is-on' : ''}`}
              data-tab={tab}
              aria-label={many || narrow ? (count > 0 ? `${label} ${count}` : label) : undefined}
              data-tip={!on && (narrow || many) ? label : undefined}
              tabIndex={on ? 0 : -1}
              onClick={() => navigate({ tab })}
              onFocus={() => {
                // The kit's roving focus moves between tabs by arrow keys; a tab that gains focus is shown.
                if (!on) navigate({ tab });
              }}
              onContextMenu={(e) => menu.openAt(e, () => [{ label: t('common.open2'), disabled: on, onSelect: () => navigate({ tab }) }], label)}
            >
              <span className="tab-icon">
                <TabIcon tab={tab} />
              </span>
              <span className="tab-label">{label}</span>{' '}
              {count > 0 && <span className="tab-count app-num">{count}</span>}
            </button>
          );
        })}
        {more.length > 0 && (
          <button
            type="button"
            role="tab"
            aria-selected={false}
            className={`tab tab-more is-grey${more.includes(route.tab) ? ' is-on' : ''}`}
            aria-label={moreCount > 0 ? `${t('shell.more')} ${moreCount}` : t('shell.more')}
            aria-haspopup="menu"
            onClick={(e) =>
              menu.openBelow(
                e.currentTarget,
                () => more.map((tab) => ({ label: TAB_LABELS[tab] ?? tab, icon: <TabIcon tab={tab} size={16} />, hint: counts[tab] ? String(counts[tab]) : undefined, checked: tab === route.tab, onSelect: () => navigate({ tab }) })),
                t('shell.more'),
              )
            }
          >
            <span className="tab-icon">
              <Ellipsis size={18} aria-hidden="true" />
            </span>
            <span className="tab-label">{t('shell.more')}</span>{' '}
            {moreCount > 0 && <span className="tab-count app-num">{moreCount}</span>}
          </button>
        )}
      </nav>
      {menu.element}
    </div>
  );
});
