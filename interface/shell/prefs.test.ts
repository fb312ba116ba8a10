import { describe, expect, it } from 'vitest';
import { createDevicePrefs, MIGRATED_AT, prefGroup, PREFS_KEY, type DeviceClass, type StorageLike } from './prefs';

class MemoryStorage implements StorageLike {
  data = new Map<string, string>();
  getItem(key: string) {
    return this.data.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.data.set(key, value);
  }
}

/** A store whose saves run when the test says so and whose clock the test sets. */
function makeStore(storage: StorageLike | null = new MemoryStorage(), deviceClass: DeviceClass = 'desktop', extra = {}) {
  const clock = { t: Date.parse('2025-03-01T10:00:00.000Z') };
  const pending: (() => void)[] = [];
  const prefs = createDevicePrefs({
    storage,
    deviceClass,
    now: () => clock.t,
    schedule: (run) => {
      pending.push(run);
      return () => pending.splice(pending.indexOf(run), 1);
    },
    ...extra,
  });
  const save = () => pending.splice(0).forEach((run) => run());
  return { prefs, clock, save, storage };
}

describe('prefGroup', () => {
  it.each([
    ['lang', 'lang'],
    ['theme', 'theme'],
    ['mail.images.a@b.de', 'mailImages'],
    ['tabs.project', 'tabs'],
    ['chat.read.c1', 'chat'],
    ['recent.projects', 'views'],
    ['language', 'views'],
  ])('%s belongs to %s', (key, group) => expect(prefGroup(key)).toBe(group));
});

describe('device preferences', () => {
  it('does not restamp or dirty an equal value, and writes it again after a removal', () => {
    const { prefs, clock } = makeStore();
    prefs.set('views.x', { a: 1 });
    const at = prefs.fields().desktop!['views.x'].at;
    const counter = prefs.stamp('ansichten');
    clock.t += 5000;
    prefs.set('views.x', { a: 1 });
    expect(prefs.fields().desktop!['views.x'].at).toBe(at);
    expect(prefs.stamp('ansichten')).toBe(counter);
    prefs.remove('views.x');
    prefs.remove('views.x');
    expect(prefs.stamp('ansichten')).toBe(counter + 1);
    expect(prefs.get('views.x')).toBeUndefined();
    prefs.set('views.x', { a: 1 });
    expect(prefs.get('views.x')).toEqual({ a: 1 });
  });

  it('stamps two writes in the same millisecond 1 ms apart', () => {
    const { prefs } = makeStore();
    prefs.set('a', 1);
    prefs.set('b', 2);
    const e = prefs.fields().desktop!;
    expect(Date.parse(e.b.at) - Date.parse(e.a.at)).toBe(1);
  });

  it('keeps tab keys per device class', () => {
    const storage = new MemoryStorage();
    const desk = makeStore(storage, 'desktop');
    desk.prefs.set('tabs.project', ['files']);
    desk.save();
    const phone = makeStore(storage, 'phone');
    expect(phone.prefs.group('tabs.')).toEqual({});
    phone.prefs.set('tabs.project', ['mail']);
    expect(phone.prefs.group('tabs.')).toEqual({ project: ['mail'] });
    expect(desk.prefs.group('tabs.')).toEqual({ project: ['files'] });
  });

  it('returns the same group object until a change touches the prefix', () => {
    const { prefs } = makeStore();
    prefs.set('chat.read.a', 1);
    const g = prefs.group('chat.read.');
    prefs.set('views.other', 1);
    expect(prefs.group('chat.read.')).toBe(g);
    prefs.set('chat.read.b', 2);
    expect(prefs.group('chat.read.')).toEqual({ a: 1, b: 2 });
  });

  it('local-only groups never become dirty by writes; turning that off marks them dirty', () => {
    const { prefs } = makeStore();
    prefs.setLocalOnly('chat', true);
    prefs.set('chat.read.c1', 'x');
    expect(prefs.dirty()).toEqual([]);
    prefs.setLocalOnly('chat', false);
    expect(prefs.dirty()).toEqual(['chat']);
  });

  it('clean with an old counter keeps a document dirty', () => {
    const { prefs } = makeStore();
    const seen: string[] = [];
    prefs.onDirty((doc) => seen.push(doc));
    prefs.set('views.a', 1);
    const before = prefs.stamp('ansichten');
    prefs.set('views.a', 2);
    prefs.clean('ansichten', before);
    expect(prefs.dirty()).toEqual(['ansichten']);
    prefs.clean('ansichten', prefs.stamp('ansichten'));
    expect(prefs.dirty()).toEqual([]);
    expect(seen).toEqual(['ansichten', 'ansichten']);
  });

  it('migrates the old language and theme keys with the year-2000 stamp', () => {
    const storage = new MemoryStorage();
    storage.setItem('drovanta-projects:lang', 'en');
    storage.setItem('drovanta-projects:theme', 'light');
    const { prefs } = makeStore(storage, 'desktop', {
      legacy: () => [
        ['chat.read.c1', '2025-01-01'],
        ['cal:view:p1', 'week'],
      ],
    });
    return prefs.ready().then(() => {
      const e = prefs.fields();
      expect(e.all!.lang).toEqual({ v: 'en', at: MIGRATED_AT });
      expect(e.all!.theme).toEqual({ v: 'light', at: MIGRATED_AT });
      expect(e.all!['chat.read.c1'].at).toBe(MIGRATED_AT);
      expect(e.desktop!['cal:view:p1'].at).toBe(MIGRATED_AT);
      expect(prefs.dirty().sort()).toEqual(['ansichten', 'chat']);
    });
  });

  it('treats a stored record that is not JSON as missing and ignores such external text', () => {
    const storage = new MemoryStorage();
    storage.setItem(PREFS_KEY, '{nope');
    const { prefs, save } = makeStore(storage);
    expect(prefs.fields()).toEqual({});
    prefs.set('theme', 'light');
    save();
    prefs.external('garbage');
    expect(prefs.get('theme')).toBe('light');
    prefs.external('');
    expect(prefs.get('theme')).toBeUndefined();
  });

  it('works in memory without storage', () => {
    const { prefs, save } = makeStore(null);
    prefs.set('theme', 'light');
    save();
    expect(prefs.get('theme')).toBe('light');
  });

  it('two windows saving keep each other’s keys', () => {
    const storage = new MemoryStorage();
    const a = makeStore(storage);
    const b = makeStore(storage);
    a.prefs.set('views.a', 1);
    b.prefs.set('views.b', 2);
    a.save();
    b.save(); // b has not seen a's storage event yet
    const stored = JSON.parse(storage.getItem(PREFS_KEY)!);
    expect(Object.keys(stored.e.desktop).sort()).toEqual(['views.a', 'views.b']);
    expect(b.prefs.get('views.a')).toBe(1);
  });

  it('keeps unsaved own changes when another window’s record arrives', () => {
    const storage = new MemoryStorage();
    const a = makeStore(storage);
    const b = makeStore(storage);
    a.prefs.set('views.a', 1);
    a.save();
    b.prefs.set('views.b', 2);
    b.prefs.external(storage.getItem(PREFS_KEY));
    b.save();
    expect(b.prefs.get('views.a')).toBe(1);
    expect(b.prefs.get('views.b')).toBe(2);
    expect(Object.keys(JSON.parse(storage.getItem(PREFS_KEY)!).e.desktop).sort()).toEqual(['views.a', 'views.b']);
  });

  it('the newer entry of a key wins between windows', () => {
    const storage = new MemoryStorage();
    const a = makeStore(storage);
    const b = makeStore(storage);
    b.clock.t += 10;
    b.prefs.set('theme', 'light');
    a.prefs.set('theme', 'dark');
    b.save();
    a.save();
    expect(a.prefs.get('theme')).toBe('light');
  });

  it('a document cleaned here stays dirty for newer entries another window stored', () => {
    const storage = new MemoryStorage();
    const a = makeStore(storage);
    const b = makeStore(storage);
    a.prefs.set('views.a', 1);
    a.save();
    b.prefs.external(storage.getItem(PREFS_KEY));
    b.clock.t += 10;
    b.prefs.set('views.b', 2);
    b.save();
    // a uploaded its copy (without views.b) and cleans before hearing of b.
    a.prefs.clean('ansichten', a.prefs.stamp('ansichten'));
    a.save();
    expect(JSON.parse(storage.getItem(PREFS_KEY)!).dirty).toEqual(['ansichten']);
  });

  it('a document cleaned here stays clean when the other window brought nothing new', () => {
    const storage = new MemoryStorage();
    const a = makeStore(storage);
    a.prefs.set('views.a', 1);
    a.save();
    a.prefs.clean('ansichten', a.prefs.stamp('ansichten'));
    a.save();
    expect(JSON.parse(storage.getItem(PREFS_KEY)!).dirty).toEqual([]);
  });

  it('external tells dirty listeners only of newly dirty documents', () => {
    const { prefs } = makeStore();
    const seen: string[] = [];
    prefs.set('views.a', 1);
    prefs.onDirty((d) => seen.push(d));
    prefs.external(JSON.stringify({ e: {}, lo: [], dirty: ['ansichten', 'chat'] }));
    expect(seen).toEqual(['chat']);
  });

  it('adopt puts entries as they are and marks dirty only with the flag', () => {
    const { prefs } = makeStore();
    prefs.adopt([['all', 'theme', { v: 'light', at: '2024-01-01T00:00:00.000Z' }]]);
    expect(prefs.get('theme')).toBe('light');
    expect(prefs.dirty()).toEqual([]);
    prefs.adopt([['all', 'chat.muted.x', { v: true, at: '2024-01-01T00:00:00.000Z' }]], true);
    expect(prefs.dirty()).toEqual(['chat']);
  });

  it('keeps entity tags across a restart', () => {
    const storage = new MemoryStorage();
    const a = makeStore(storage);
    a.prefs.setEtag('chat', '"7"');
    a.save();
    expect(makeStore(storage).prefs.etag('chat')).toBe('"7"');
  });
});
