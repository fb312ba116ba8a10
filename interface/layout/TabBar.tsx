// The tab bar: the current place's tabs with their open counts. On narrow
// layouts the same bar sits at the bottom as the navigation bar.
import { memo, useEffect, useRef } from 'react';
import { revealInRow, useNarrow } from '../kit/primitives';
import { useMenu } from '../kit/menu';
import { t } from '../shell/lang';
import { navigate, TAB_LABELS, tabsOf, useRoute } from '../shell/navigation';
import { TAB_STYLES, TabIcon } from './tabStyles';
import { useTabCounts } from './tabCounts';

export const TabBar = memo(function TabBar({ lang }: { lang: string }) {
  void lang;
  const route = useRoute();
  const narrow = useNarrow();
  const tabs = tabsOf(route);
  const counts = useTabCounts(route);
  const menu = useMenu();
  const list = useRef<HTMLElement>(null);
  const many = tabs.length > 8;
  useEffect(() => {
    const on = list.current?.querySelector<HTMLElement>('.tab.is-on');
    revealInRow(on, 32, false);
  }, [route.tab, route.projectId, route.scope]);
  return (
    <div className={`tabbar${many ? ' is-many' : ''}`}>
      <nav ref={list} className="tabs app-fade-x" role="tablist" aria-label={t('shell.tabs')}>
        {tabs.map((tab) => {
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
      </nav>
      {menu.element}
    </div>
  );
});
