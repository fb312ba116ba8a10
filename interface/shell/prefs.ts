// Device preferences: one time-stamped record in browser storage shared by
// every window of this installation, carried between devices by the sync
// engine with last-writer-wins per key.

export const PREFS_KEY = 'drovanta-projects:prefs';
const OLD_LANG_KEY = 'drovanta-projects:lang';
const OLD_THEME_KEY = 'drovanta-projects:theme';
/** The stamp of migrated entries: older than anything written since on any device. */
export const MIGRATED_AT = '2000-01-01T00:00:00.000Z';

export type PrefScope = 'all' | 'phone' | 'desktop';
export type DeviceClass = 'phone' | 'desktop';
export type PrefGroup = 'lang' | 'theme' | 'views' | 'tabs' | 'chat' | 'mailImages';
export type PrefDoc = 'ansichten' | 'chat';

export const PREF_GROUPS: readonly PrefGroup[] = ['lang', 'theme', 'views', 'tabs', 'chat', 'mailImages'];

export type PrefEntry = { v: unknown; at: string; del?: undefined } | { at: string; del: 1; v?: undefined };
export type PrefFields = Partial<Record<PrefScope, Record<string, PrefEntry>>>;

interface PrefRecord {
  e: PrefFields;
  lo: PrefGroup[];
  dirty: PrefDoc[];
  tags?: Partial<Record<PrefDoc, string>>;
}

export function prefGroup(key: string): PrefGroup {
  if (key === 'lang') return 'lang';
  if (key === 'theme') return 'theme';
  if (key.startsWith('mail.images.')) return 'mailImages';
  if (key.startsWith('tabs.')) return 'tabs';
  if (key.startsWith('chat.')) return 'chat';
  return 'views';
}

export function prefScope(key: string, deviceClass: DeviceClass): PrefScope {
  const group = prefGroup(key);
  return group === 'tabs' || group === 'views' ? deviceClass : 'all';
}

export function prefSyncDoc(group: PrefGroup): PrefDoc {
  return group === 'chat' ? 'chat' : 'ansichten';
}

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface DevicePrefs {
  deviceClass(): DeviceClass;
  get(key: string): unknown;
  set(key: string, value: unknown): void;
  remove(key: string): void;
  group(prefix: string): Readonly<Record<string, unknown>>;
  subscribe(listener: () => void): () => void;
  localOnly(group: PrefGroup): boolean;
  setLocalOnly(group: PrefGroup, flag: boolean): void;
  fields(): PrefFields;
  adopt(entries: [PrefScope, string, PrefEntry][], markDirty?: boolean): void;
  ready(): Promise<void>;
  dirty(): PrefDoc[];
  stamp(doc: PrefDoc): number;
  clean(doc: PrefDoc, counter: number): void;
  onDirty(listener: (doc: PrefDoc) => void): () => void;
  external(text: string | null | undefined): void;
  etag(doc: PrefDoc): string | undefined;
  setEtag(doc: PrefDoc, tag: string): void;
}

export interface PrefsOptions {
  /** null: no storage reachable; the store works in memory only. */
  storage: StorageLike | null;
  deviceClass: DeviceClass;
  now?: () => number;
  /** Preferences of earlier versions as [key, value] pairs (read in the background). */
  legacy?: (storage: StorageLike) => Promise<[string, unknown][]> | [string, unknown][];
  /** How a save is deferred; defaults to the next turn of the event loop. */
  schedule?: (run: () => void) => () => void;
}

function parseRecord(text: string | null | undefined): PrefRecord | null {
  if (!text) return null;
  try {
    const raw = JSON.parse(text) as Partial<PrefRecord> | null;
    if (!raw || typeof raw !== 'object') return null;
    return {
      e: raw.e && typeof raw.e === 'object' ? raw.e : {},
      lo: Array.isArray(raw.lo) ? raw.lo : [],
      dirty: Array.isArray(raw.dirty) ? raw.dirty : [],
      ...(raw.tags && typeof raw.tags === 'object' ? { tags: raw.tags } : {}),
    };
  } catch {
    return null;
  }
}

const emptyRecord = (): PrefRecord => ({ e: {}, lo: [], dirty: [] });
const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export function createDevicePrefs(options: PrefsOptions): DevicePrefs {
  const { storage, deviceClass } = options;
  const clock = options.now ?? Date.now;
  const schedule =
    options.schedule ??
    ((run: () => void) => {
      const id = setTimeout(run, 0);
      return () => clearTimeout(id);
    });

  let record: PrefRecord = emptyRecord();
  let lastStamp = 0;
  const counters: Partial<Record<PrefDoc, number>> = {};
  let groupCache = new Map<string, Record<string, unknown>>();
  const listeners = new Set<() => void>();
  const dirtyListeners = new Set<(doc: PrefDoc) => void>();
  let cancelSave: (() => void) | null = null;
  // What this page changed since it last read the stored record; a save merges
  // these into whatever another window stored meanwhile instead of overwriting it.
  let cleanedHere = new Set<PrefDoc>();
  let loChangedHere = false;
  let tagsChangedHere = new Set<PrefDoc>();

  const newStamp = () => {
    let t = clock();
    if (t <= lastStamp) t = lastStamp + 1;
    lastStamp = t;
    return new Date(t).toISOString();
  };

  const notify = () => {
    for (const l of [...listeners]) {
      try {
        l();
      } catch (e) {
        console.error(e);
      }
    }
  };
  const tellDirty = (doc: PrefDoc) => {
    for (const l of [...dirtyListeners]) {
      try {
        l(doc);
      } catch (e) {
        console.error(e);
      }
    }
  };
  const markDirty = (doc: PrefDoc) => {
    counters[doc] = (counters[doc] ?? 0) + 1;
    cleanedHere.delete(doc);
    if (!record.dirty.includes(doc)) record = { ...record, dirty: [...record.dirty, doc] };
    tellDirty(doc);
  };

  const dropGroupsFor = (key: string) => {
    for (const prefix of [...groupCache.keys()]) {
      if (key.startsWith(prefix) || prefix.startsWith(key)) groupCache.delete(prefix);
    }
  };

  const entryOf = (key: string): PrefEntry | undefined => record.e[prefScope(key, deviceClass)]?.[key];

  const put = (scope: PrefScope, key: string, entry: PrefEntry) => {
    record = { ...record, e: { ...record.e, [scope]: { ...(record.e[scope] ?? {}), [key]: entry } } };
  };

  function readStored(): PrefRecord | null {
    if (!storage) return null;
    try {
      return parseRecord(storage.getItem(PREFS_KEY));
    } catch {
      return null;
    }
  }

  // Takes another window's record and keeps this page's own changes on top of
  // it: per key the newer entry wins, so neither window loses the other's keys.
  function mergeWithStored(stored: PrefRecord | null): void {
    if (!stored) return;
    const ours = record;
    const e: PrefFields = {};
    const storedWonIn = new Set<PrefDoc>();
    let tookStored = false;
    for (const scope of new Set([...Object.keys(ours.e), ...Object.keys(stored.e)]) as Set<PrefScope>) {
      const mine = ours.e[scope] ?? {};
      const theirs = stored.e[scope] ?? {};
      const merged: Record<string, PrefEntry> = { ...mine };
      for (const [key, entry] of Object.entries(theirs)) {
        const own = mine[key];
        if (!own || entry.at > own.at) {
          merged[key] = entry;
          if (!own || !same(own, entry)) {
            tookStored = true;
            storedWonIn.add(prefSyncDoc(prefGroup(key)));
          }
        }
      }
      e[scope] = merged;
    }
    const dirty = [...ours.dirty];
    for (const doc of stored.dirty) {
      if (dirty.includes(doc)) continue;
      // A document this page cleaned stays clean, unless the other window's
      // newer entries in it were not part of what this page uploaded.
      if (!cleanedHere.has(doc) || storedWonIn.has(doc)) dirty.push(doc);
    }
    const lo = loChangedHere ? ours.lo : stored.lo;
    const tags = { ...(stored.tags ?? {}) };
    for (const doc of tagsChangedHere) if (ours.tags?.[doc] !== undefined) tags[doc] = ours.tags[doc];
    const next: PrefRecord = { e, lo, dirty, ...(Object.keys(tags).length ? { tags } : {}) };
    const newlyDirty = dirty.filter((d) => !ours.dirty.includes(d));
    const loChanged = !same(lo, ours.lo);
    record = next;
    if (tookStored || loChanged) {
      groupCache = new Map();
      notify();
    }
    for (const doc of newlyDirty) tellDirty(doc);
  }

  function saveNow(): void {
    cancelSave = null;
    if (!storage) return;
    try {
      mergeWithStored(readStored());
      storage.setItem(PREFS_KEY, JSON.stringify(record));
      cleanedHere = new Set();
      loChangedHere = false;
      tagsChangedHere = new Set();
    } catch {
      // Full or blocked storage: the next change tries again.
    }
  }

  function scheduleSave(): void {
    if (cancelSave) cancelSave();
    cancelSave = schedule(saveNow);
  }

  function write(key: string, entry: PrefEntry): void {
    put(prefScope(key, deviceClass), key, entry);
    dropGroupsFor(key);
    scheduleSave();
    notify();
    const group = prefGroup(key);
    if (!record.lo.includes(group)) markDirty(prefSyncDoc(group));
  }

  // Opening.
  let readyPromise: Promise<void> = Promise.resolve();
  let storedText: string | null = null;
  try {
    storedText = storage ? storage.getItem(PREFS_KEY) : null;
  } catch {
    storedText = null;
  }
  const opened = parseRecord(storedText);
  if (opened) {
    record = opened;
  } else if (storage) {
    let migrated = false;
    try {
      const lang = storage.getItem(OLD_LANG_KEY);
      if (lang === 'de' || lang === 'en') {
        put('all', 'lang', { v: lang, at: MIGRATED_AT });
        migrated = true;
      }
      if (storage.getItem(OLD_THEME_KEY) === 'light') {
        put('all', 'theme', { v: 'light', at: MIGRATED_AT });
        migrated = true;
      }
    } catch {
      // Unreadable old keys: nothing to migrate.
    }
    if (migrated) {
      markDirty('ansichten');
      saveNow();
    }
    const legacy = options.legacy;
    if (legacy) {
      readyPromise = Promise.resolve()
        .then(() => legacy(storage))
        .then((pairs) => {
          const adopted: [PrefScope, string, PrefEntry][] = [];
          for (const [key, value] of pairs) {
            if (entryOf(key)) continue;
            adopted.push([prefScope(key, deviceClass), key, { v: value, at: MIGRATED_AT }]);
          }
          if (adopted.length) api.adopt(adopted, true);
        })
        .catch(() => {});
    }
  }

  const api: DevicePrefs = {
    deviceClass: () => deviceClass,
    get(key) {
      const entry = entryOf(key);
      return entry && !entry.del ? entry.v : undefined;
    },
    set(key, value) {
      const entry = entryOf(key);
      if (entry && !entry.del && same(entry.v, value)) return;
      write(key, { v: value, at: newStamp() });
    },
    remove(key) {
      const entry = entryOf(key);
      if (!entry || entry.del) return;
      write(key, { at: newStamp(), del: 1 });
    },
    group(prefix) {
      const cached = groupCache.get(prefix);
      if (cached) return cached;
      const out: Record<string, unknown> = {};
      const scoped = record.e[prefScope(prefix, deviceClass)] ?? {};
      for (const [key, entry] of Object.entries(scoped)) {
        if (key.startsWith(prefix) && !entry.del) out[key.slice(prefix.length)] = entry.v;
      }
      groupCache.set(prefix, out);
      return out;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    localOnly: (group) => record.lo.includes(group),
    setLocalOnly(group, flag) {
      if (record.lo.includes(group) === flag) return;
      record = { ...record, lo: flag ? [...record.lo, group] : record.lo.filter((g) => g !== group) };
      loChangedHere = true;
      scheduleSave();
      notify();
      if (!flag) markDirty(prefSyncDoc(group));
    },
    fields: () => record.e,
    adopt(entries, markDirtyFlag = false) {
      for (const [scope, key, entry] of entries) put(scope, key, entry);
      groupCache = new Map();
      scheduleSave();
      notify();
      if (markDirtyFlag) {
        const docs = new Set(entries.map(([, key]) => prefSyncDoc(prefGroup(key))));
        for (const doc of docs) markDirty(doc);
      }
    },
    ready: () => readyPromise,
    dirty: () => [...record.dirty],
    stamp: (doc) => counters[doc] ?? 0,
    clean(doc, counter) {
      if ((counters[doc] ?? 0) !== counter) return;
      if (!record.dirty.includes(doc)) return;
      record = { ...record, dirty: record.dirty.filter((d) => d !== doc) };
      cleanedHere.add(doc);
      scheduleSave();
    },
    onDirty(listener) {
      dirtyListeners.add(listener);
      return () => dirtyListeners.delete(listener);
    },
    external(text) {
      let next: PrefRecord;
      if (!text) next = emptyRecord();
      else {
        const parsed = parseRecord(text);
        if (!parsed) return;
        next = parsed;
      }
      if (cancelSave) {
        // This page has changes that are not saved yet: keep them.
        mergeWithStored(next);
        return;
      }
      const before = record.dirty;
      record = next;
      cleanedHere = new Set();
      loChangedHere = false;
      tagsChangedHere = new Set();
      groupCache = new Map();
      notify();
      for (const doc of next.dirty) if (!before.includes(doc)) tellDirty(doc);
    },
    etag: (doc) => record.tags?.[doc],
    setEtag(doc, tag) {
      if (record.tags?.[doc] === tag) return;
      record = { ...record, tags: { ...(record.tags ?? {}), [doc]: tag } };
      tagsChangedHere.add(doc);
      scheduleSave();
    },
  };
  return api;
}

let pagePrefs: DevicePrefs | null = null;

function pageStorage(): StorageLike | null {
  try {
    const s = typeof localStorage !== 'undefined' ? localStorage : null;
    if (s) s.getItem(PREFS_KEY);
    return s;
  } catch {
    return null;
  }
}

/** Phone or desktop, by the page's width and pointer. */
export function pageDeviceClass(): DeviceClass {
  if (typeof matchMedia === 'undefined') return 'desktop';
  return matchMedia('(max-width: 760px)').matches && matchMedia('(pointer: coarse)').matches ? 'phone' : 'desktop';
}

let legacyReader: PrefsOptions['legacy'];

/** Sets how preferences of earlier versions are read; only before the store is first used. */
export function setLegacyPrefsReader(reader: PrefsOptions['legacy']): void {
  legacyReader = reader;
}

/** The one preference store of this page. */
export function devicePrefs(): DevicePrefs {
  if (pagePrefs) return pagePrefs;
  const storage = pageStorage();
  const prefs = createDevicePrefs({ storage, deviceClass: pageDeviceClass(), legacy: legacyReader });
  pagePrefs = prefs;
  return prefs;
}

let following = false;

/** Follows the preferences the other windows write, once; the entry starts it. */
export function installPrefs(): void {
  if (following || typeof window === 'undefined') return;
  following = true;
  const prefs = devicePrefs();
  window.addEventListener('storage', (event: StorageEvent) => {
    if (event.key === PREFS_KEY) prefs.external(event.newValue);
  });
}
