// Connects the page's store to the page: saving before the page unloads, the
// save's slices held while the user is busy with the page, the browser
// build's storage event (another tab stored the state) and the end-to-end
// driver's handle. The store itself touches no page globals.
import type { PlatformObject } from '../state/platform/platform';
import { setPauseGate } from '../state/core/backgroundPause';
import type { StoreModule } from './boot';
import { inputQuietGate } from './inputQuiet';
import { WEB_STATE_KEY } from './webPlatform';

export function connectStoreToPage(store: StoreModule, platform: PlatformObject): void {
  if (typeof window === 'undefined' || typeof window.addEventListener !== 'function') return;
  window.addEventListener('beforeunload', () => {
    void store.flush?.();
  });
  setPauseGate(inputQuietGate(window));
  if (platform.kind === 'web' && store.adoptWebState) {
    const adopt = store.adoptWebState;
    window.addEventListener('storage', (e: StorageEvent) => {
      if (e.key === WEB_STATE_KEY && e.storageArea === window.localStorage) adopt(e.newValue);
    });
  }
  // The end-to-end driver reaches the store and the platform through this global.
  if (platform.info?.e2e) {
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    g.__drovantaTest = { ...(g.__drovantaTest ?? {}), store, platform };
  }
}
