// The tab bar: the current place's tabs with their open counts and menus, the
// own-window and properties buttons, and a menu of the tabs scrolled out of
// sight. On narrow layouts the same bar sits at the bottom as the navigation
// bar with at most four pinned tabs and a "more" sheet.
import { memo, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { flushSync } from 'react-dom';
import { ChevronDown, Ellipsis, ExternalLink, PanelRight } from 'lucide-react';
import { IconButton, partlyHidden, revealInRow, useNarrow, useScrollEdges } from '../kit/primitives';
import { useMenu } from '../kit/menu';
import { m365MenuItem } from '../kit/shellLinks';
import { shortcutLabel } from '../kit/shortcut';
import { kitStore } from '../kit/storeLink';
import { setTabHidden } from '../state/domain/setup/setup';
import { t } from '../shell/lang';
import { canOpenWindows, navigate, TAB_LABELS, tabsOf, useRoute } from '../shell/navigation';
import { ownWindow } from '../shell/page';
import { setPropsPeek, usePropsPeek } from './uiState';
import { appLink } from './dnd/links';
import { copyText } from '../kit/copyText';
import { openCurrentInWindow } from './keys';
import { showToast } from './toasts';
import { TAB_STYLES, TabIcon } from '../kit/tabStyles';
import { useTabCounts } from './tabCounts';
import { useDropZone } from './dnd/engine';
import { tabTarget } from './dnd/tabTargets';
import { useTabKey } from './tabFilter';
import { tabMenuEntries, type TabMenuHooks } from './tabMenu';
import { pinnedTabs, setPinToggled, useStoredPins } from './tabPins';
import { TabsMoreSheet } from './TabsMoreSheet';

/** Hides a tab for me; the toast shows it again. */
function hideTab(tab: string, label: string): void {
  const store = kitStore();
  store.mutate(t('modules.tabHidden', { tab: label }), (d) => setTabHidden(d, tab, true));
  showToast(t('modules.tabHidden', { tab: label }), {
    label: t('common.undo'),
    run: () => store.mutate(t('modules.tabShown', { tab: label }), (d) => setTabHidden(d, tab, false)),
  });
}

function PropertiesToggle() {
  const open = usePropsPeek();
  return <IconButton label={t('common.properties')} icon={<PanelRight size={17} aria-hidden="true" />} on={open} onClick={() => setPropsPeek(!open)} />;
}

/**
 * Whether a bar of many tabs must drop the labels of the inactive tabs: only
 * when the labelled tabs do not fit the list's width. The labelled width is
 * measured while the labels show, and the labels come back once the list is
 * that wide again; a change of the tabs or the language measures anew.
 */
function useTightTabs(list: { current: HTMLElement | null }, may: boolean, key: string): boolean {
  const [tight, setTight] = useState(false);
  const labelled = useRef(0);
  useLayoutEffect(() => {
    labelled.current = 0;
    setTight(false);
  }, [key, may]);
  useLayoutEffect(() => {
    const el = list.current;
    if (!el || !may) return;
    const check = (now: (change: () => void) => void) => {
      if (!tight) {
        labelled.current = el.scrollWidth;
        if (el.scrollWidth > el.clientWidth + 1) now(() => setTight(true));
      } else if (labelled.current && labelled.current <= el.clientWidth) now(() => setTight(false));
    };
    if (typeof ResizeObserver === 'undefined') {
      check((change) => change());
      return;
    }
    // The widths are read in the observer's callback, which comes after the browser laid the
    // page out (also right after observing): read here in the commit, they made it lay out the
    // whole page of a large first render. A change is drawn at once, before the frame is shown.
    const observer = new ResizeObserver(() => check(flushSync));
    observer.observe(el);
    return () => observer.disconnect();
  }, [list, may, tight, key]);
  return may && tight;
}

export const TabBar = memo(function TabBar({ lang }: { lang: string }) {
  const route = useRoute();
  const narrow = useNarrow();
  useTabKey();
  const tabs = tabsOf(route);
  const { counts, tips } = useTabCounts(route);
  const menu = useMenu();
  const overflowMenu = useMenu();
  const list = useRef<HTMLElement | null>(null);
  const [edgesRef, edges] = useScrollEdges();
  const [moreOpen, setMoreOpen] = useState(false);
  const moreButton = useRef<HTMLButtonElement>(null);
  const set = route.projectId !== null ? 'project' : route.scope;
  const stored = useStoredPins(set);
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
  const tight = useTightTabs(list, many && !narrow, `${tabs.join(',')}|${lang}`);
  const split = pinnedTabs(tabs, set, stored);
  const shown = narrow ? split.pinned : tabs;
  const more = narrow ? split.more : [];
  const moreCount = more.reduce((sum, tab) => sum + (counts[tab] ?? 0), 0);
  const projectRoute = route.projectId !== null;
  const windows = !narrow && !ownWindow && canOpenWindows();

  // The current tab stays in sight: after every change of tab or place, and whenever the list is
  // resized. The widths are read in the resize observer's callback, whose first call comes right
  // after the browser laid the page out: reading them in the effect made the browser lay out the
  // whole first view at once, inside the start's longest task.
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    const reveal = () => {
      const on = el.querySelector<HTMLElement>('.tab.is-on');
      revealInRow(on, 32, false);
      requestAnimationFrame(() => revealInRow(on, 32, false));
    };
    if (typeof ResizeObserver === 'undefined') return reveal();
    const observer = new ResizeObserver(reveal);
    observer.observe(el);
    return () => observer.disconnect();
  }, [route.tab, route.projectId, route.scope]);

  const hooks: TabMenuHooks = {
    navigate: (tab) => navigate({ tab }),
    togglePin: (tab) => setPinToggled(set, split.pinned, tab),
    copyLink: (path) => void copyText(appLink(path), t('common.linkCopied')),
    hideTab,
    m365MenuItem,
  };
  const openTabMenu = (e: MouseEvent, tab: string) => {
    const label = TAB_LABELS[tab] ?? tab;
    menu.openAt(
      e,
      () =>
        tabMenuEntries(
          kitStore().getState(),
          { tab, label, icon: <TabIcon tab={tab} size={16} />, route, visible: tabs, pinned: narrow && split.more.length ? split.pinned : null },
          hooks,
        ),
      label,
    );
  };
  // A tab within 16 px of an edge counts as out of sight, but only at an edge the list is scrolled past.
  const hiddenEntries = () => {
    const box = list.current?.getBoundingClientRect();
    return partlyHidden(list.current, 16)
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return box && ((edges.start && r.left < box.left + 16) || (edges.end && r.right > box.right - 16));
      })
      .map((el) => el.dataset.tab)
      .filter((tab): tab is string => !!tab)
      .map((tab) => ({
        label: TAB_LABELS[tab] ?? tab,
        icon: <TabIcon tab={tab} size={16} />,
        hint: counts[tab] ? String(counts[tab]) : undefined,
        onSelect: () => navigate({ tab }),
      }));
  };

  return (
    <div className={`tabbar${many ? ' is-many' : ''}${tight ? ' is-tight' : ''}`}>
      <nav
        ref={(el) => {
          list.current = el;
          edgesRef(el);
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
              data-tip={!on && (narrow || tight) ? label : undefined}
              tabIndex={on ? 0 : -1}
              // Arrow keys only move focus between the tabs (the kit's roving focus); Enter, Space or a click shows one.
              onClick={() => navigate({ tab })}
              onContextMenu={(e) => openTabMenu(e, tab)}
            >
              <span className="tab-icon">
                <TabIcon tab={tab} />
              </span>
              <span className="tab-label">{label}</span>{' '}
              {count > 0 && (
                <span className="tab-count app-num" data-tip={tips[tab] ? t(tips[tab]) : undefined}>
                  {count}
                </span>
              )}
            </button>
          );
        })}
        {more.length > 0 && (
          <button
            ref={moreButton}
            type="button"
            role="tab"
            aria-selected={more.includes(route.tab)}
            className={`tab tab-more is-grey${more.includes(route.tab) ? ' is-on' : ''}`}
            aria-label={moreCount > 0 ? `${t('shell.more')} ${moreCount}` : t('shell.more')}
            aria-haspopup="dialog"
            aria-expanded={moreOpen}
            tabIndex={more.includes(route.tab) ? 0 : -1}
            onClick={() => setMoreOpen(true)}
          >
            <span className="tab-icon">
              <Ellipsis size={18} aria-hidden="true" />
            </span>
            <span className="tab-label">{t('shell.more')}</span>{' '}
            {moreCount > 0 && <span className="tab-count app-num">{moreCount}</span>}
          </button>
        )}
      </nav>
      {!narrow && (edges.start || edges.end) && (
        <span className="tabbar-more">
          <IconButton
            label={t('shell.moreTabs')}
            icon={<ChevronDown size={16} aria-hidden="true" />}
            popup="menu"
            expanded={overflowMenu.isOpen}
            onClick={(e) => overflowMenu.openBelow(e.currentTarget, hiddenEntries, t('shell.moreTabs'))}
          />
        </span>
      )}
      {(projectRoute || windows) && (
        <span className="tabbar-actions">
          {windows && (
            <IconButton
              label={t('fenster.open')}
              shortcut={route.tab === 'files' ? undefined : shortcutLabel('Mod Shift N')}
              icon={<ExternalLink size={16} aria-hidden="true" />}
              onClick={() => openCurrentInWindow()}
            />
          )}
          {projectRoute && <PropertiesToggle />}
        </span>
      )}
      {moreOpen && (
        <TabsMoreSheet
          visible={tabs}
          pinned={split.pinned}
          more={more}
          current={route.tab}
          counts={counts}
          onPick={(tab) => {
            setMoreOpen(false);
            navigate({ tab });
          }}
          onTogglePin={(tab) => setPinToggled(set, split.pinned, tab)}
          onClose={() => setMoreOpen(false)}
        />
      )}
      {menu.element}
      {overflowMenu.element}
    </div>
  );
});
