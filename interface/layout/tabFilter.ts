// Which tabs a place shows: a tab whose view is not built yet, whose company
// module is off, or that I hid, is left out (files can never be hidden). The
// navigation asks this rule for every route; when a module, my hidden tabs or
// the registered views change, the current route moves off a tab that is gone.
import { useSyncExternalStore } from 'react';
import type { AppState } from '../state/core/records';
import { hasKitStore, kitStore, subscribe } from '../kit/storeLink';
import { COMPANY_MODULES, hiddenTabs, moduleOn, tabVisible } from '../state/domain/setup/setup';
import { recheckTab, setTabFilter } from '../shell/navigation';
import { useFrame } from './frameState';
import { hasView, offersChanged, onViewsChange, viewsKey } from './viewTable';


/** What the shown tabs depend on: the modules' flags, then my hidden tabs. */
export function tabKey(state: AppState): string {
  return `${COMPANY_MODULES.map((m) => (moduleOn(state, m) ? 1 : 0)).join('')}|${hiddenTabs(state).join(',')}`;
}

/** Installs the rule; answers the removal of its listeners. */
export function installTabFilter(): () => void {
  setTabFilter((tab) => hasView(tab) && (!hasKitStore() || tabVisible(kitStore().getState(), tab)));
  // The tab bar may have drawn before the rule was there.
  offersChanged();
  let last = hasKitStore() ? tabKey(kitStore().getState()) : '';
  const stopState = subscribe(() => {
    const next = tabKey(kitStore().getState());
    if (next === last) return;
    last = next;
    recheckTab();
  });
  const stopViews = onViewsChange(() => recheckTab());
  return () => {
    stopState();
    stopViews();
  };
}

/** Re-renders a region that lists tabs whenever the shown tabs may change. */
export function useTabKey(): string {
  const views = useSyncExternalStore(onViewsChange, viewsKey, viewsKey);
  return `${useFrame(tabKey, '', '', false)}|${views}`;
}
