// Which tabs a place shows: a tab whose company module is off, or that I hid,
// is left out (files can never be hidden). The navigation asks this rule for
// every route; when a module or my hidden tabs change, the current route moves
// off a tab that is gone.
import type { AppState } from '../state/core/records';
import { hasKitStore, kitStore, subscribe } from '../kit/storeLink';
import { COMPANY_MODULES, hiddenTabs, moduleOn, tabVisible } from '../state/domain/setup/setup';
import { recheckTab, setTabFilter } from '../shell/navigation';
import { useFrame } from './frameState';

/** What the shown tabs depend on: the modules' flags, then my hidden tabs. */
export function tabKey(state: AppState): string {
  return `${COMPANY_MODULES.map((m) => (moduleOn(state, m) ? 1 : 0)).join('')}|${hiddenTabs(state).join(',')}`;
}

/** Installs the rule; answers the removal of its store listener. */
export function installTabFilter(): () => void {
  setTabFilter((tab) => !hasKitStore() || tabVisible(kitStore().getState(), tab));
  let last = hasKitStore() ? tabKey(kitStore().getState()) : '';
  return subscribe(() => {
    const next = tabKey(kitStore().getState());
    if (next === last) return;
    last = next;
    recheckTab();
  });
}

/** Re-renders a region that lists tabs whenever the shown tabs may change. */
export function useTabKey(): string {
  return useFrame(tabKey, '', '', false);
}
