// The platform object of the plain-browser build: the state in browser
// storage, the journal and snapshot in IndexedDB, and only what a browser can do.
import { isAllowedExternal } from './external';
import type { PlatformObject } from '../state/platform/platform';
import { createJournalStore, LARGE_STATE_DB, WEB_STATE_DB } from './journalStore';
import { demoDrives } from '../content/demoDrives';
import { currentLang } from './lang';


export const WEB_STATE_KEY = 'drovanta-projects:v3';

export interface WebPlatformEnv {
  search: string;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  indexedDB: IDBFactory | null;
  open: (url: string, target: string, features: string) => unknown;
}

function pageEnv(): WebPlatformEnv {
  let storage: WebPlatformEnv['storage'] = null;
  try {
    storage = typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    storage = null;
  }
  let idb: IDBFactory | null = null;
  try {
    idb = typeof indexedDB !== 'undefined' ? indexedDB : null;
  } catch {
    idb = null;
  }
  return {
    search: typeof location !== 'undefined' ? location.search : '',
    storage,
    indexedDB: idb,
    open: (url, target, features) => window.open(url, target, features),
  };
}

/** The synthetic-disk mode: the address asks for the large demo set. */
export function isLargeDemo(search: string): boolean {
  return new URLSearchParams(search).get('seed') === 'gross';
}

export function webPlatform(env: WebPlatformEnv = pageEnv()): PlatformObject {
  const params = new URLSearchParams(env.search);
  const large = isLargeDemo(env.search);
  const platform: PlatformObject = {
    kind: 'web',
    caps: { localFiles: false, windowControls: false, reveal: false, mobile: false },
    info: {
      deviceId: 'web',
      hostName: '',
      userName: '',
      platform: 'web',
      version: '',
      sep: '/',
      mobile: false,
      e2e: large && params.get('e2e') === '1',
      locales: [],
    },
    // The large demo set brings its synthetic disk as the local files.
    async init() {
      if (!large || typeof Worker === 'undefined') return;
      const { grossDisk } = await import('../content/grossDisk');
      platform.files = grossDisk(() => import('../state/core/store').then((store) => store.getState()));
      platform.caps.localFiles = true;
    },
    async loadState() {
      if (large || !env.storage) return null;
      try {
        return env.storage.getItem(WEB_STATE_KEY);
      } catch {
        return null;
      }
    },
    async saveState(text) {
      if (large || !env.storage) return;
      // A refused write (full storage) rejects, and so does a value that does
      // not read back whole: the store keeps its older copy and tells the user.
      env.storage.setItem(WEB_STATE_KEY, text);
      if (env.storage.getItem(WEB_STATE_KEY) !== text) throw new Error('Browserspeicher: Zustand nicht vollständig gespeichert');
    },
    async dropWholeState() {
      if (large || !env.storage) return;
      env.storage.removeItem(WEB_STATE_KEY);
    },
    async openUrl(url) {
      if (!isAllowedExternal(url)) throw new Error(`Adresse nicht erlaubt: ${url.slice(0, 40)}`);
      env.open(url.trim(), '_blank', 'noopener');
    },
  };
  if (env.indexedDB) platform.journal = createJournalStore(large ? LARGE_STATE_DB : WEB_STATE_DB, env.indexedDB);
  // Sample drives for the files view, only in demo mode and only without file access of the page.
  platform.drives = demoDrives({
    active: (mode) => !platform.caps.localFiles && mode === 'demo',
    lang: () => (currentLang() === 'en' ? 'en' : 'de'),
    store: () => import('../state/core/store'),
  });
  return platform;
}
