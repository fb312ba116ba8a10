import { afterEach, describe, expect, it, vi } from 'vitest';
import { createStore } from '../../state/core/storeCore';
import { emptyState, type AppState } from '../../state/core/records';
import type { SeedSource } from '../../state/core/seeds';
import type { Bus } from './bus';
import { attach } from './folger';
import { createLeader } from './leiter';
import { createFollowerStart } from './start';
import { heldDeletes } from '../../files/mirrorHoldBack';
import { allowDeletes as confirmInWindow, takeAllowedDeletes } from '../../files/mirror';

// The demo data a reset goes to: two tasks.
const seeds: SeedSource = {
  variant: null,
  seedReady: () => true,
  variantSeed: () => null,
  standardSeed: () => withTasks('demo'),
  loadStandardSeed: () => Promise.resolve(),
};

// Windows connected as the shell connects them: events to one label or to all, delivered in
// order, each on its own turn.
function fakeShell() {
  const listeners = new Map<string, Map<string, Set<(p: unknown) => void>>>();
  const sent: { from: string; to: string; event: string; payload: unknown }[] = [];
  const deliver = (to: string, event: string, payload: unknown) => {
    const copy = JSON.parse(JSON.stringify(payload ?? null)) as unknown;
    queueMicrotask(() => {
      for (const h of listeners.get(to)?.get(event) ?? []) h(copy);
    });
  };
  const bus = (label: string, invoke: Bus['invoke'] = async () => null): Bus => ({
    label,
    listen(event, handler) {
      let own = listeners.get(label);
      if (!own) listeners.set(label, (own = new Map()));
      let set = own.get(event);
      if (!set) own.set(event, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
    async emit(event, payload) {
      sent.push({ from: label, to: '*', event, payload });
      for (const to of listeners.keys()) deliver(to, event, payload);
    },
    async emitTo(to, event, payload) {
      sent.push({ from: label, to, event, payload });
      deliver(to, event, payload);
    },
    invoke,
  });
  return { bus, sent };
}

const stores: { dispose(): void }[] = [];
afterEach(() => {
  for (const s of stores.splice(0)) s.dispose();
  vi.useRealTimers();
});

function withTasks(...titles: string[]): AppState {
  const s = emptyState();
  return { ...s, tasks: titles.map((title, i) => ({ id: `t${i + 1}`, title }) as unknown as AppState['tasks'][number]) };
}

function store(state: AppState) {
  const s = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => seeds, web: false, secondary: false });
  stores.push(s);
  s.adoptLeaderState(state);
  return s;
}

const title = (s: { getState(): AppState }, id: string) => s.getState().tasks.find((t) => t.id === id)?.title;
const settle = async (ms = 40) => {
  await vi.advanceTimersByTimeAsync(ms);
};

// Two folders with content in the company files, for deletions that need the user's word.
function withFolders(state: AppState): AppState {
  const folder = (id: string, name: string) => ({ id, rootId: 'root:company', parentId: null, name, kind: 'folder' as const });
  return {
    ...state,
    files: [folder('akten', 'Akten'), folder('plaene', 'Pläne'), { id: 'brief', rootId: 'root:company', parentId: 'akten', name: 'Brief.txt', kind: 'file' }],
  };
}

/** The main window's deletion consent, and what the file mirror's hold-back makes of each trashing the moment it lands. */
function consent(main: ReturnType<typeof store>) {
  const confirmed = new Set<string>();
  const permanent = new Set<string>();
  const held: string[] = [];
  const passed: string[] = [];
  let before = new Set<string>();
  main.subscribe(() => {
    const trashed = main.getState().files.filter((f) => f.trashedAt && !before.has(f.id));
    before = new Set(main.getState().files.filter((f) => f.trashedAt).map((f) => f.id));
    const hold = new Set(heldDeletes(trashed.map((f) => ({ id: f.id, count: 1, folder: f.kind !== 'file' })), confirmed));
    for (const f of trashed) (hold.has(f.id) ? held : passed).push(f.id);
  });
  return {
    confirmed,
    permanent,
    held,
    passed,
    allowDeletes(ids: readonly string[], forever = false) {
      for (const id of ids) {
        confirmed.add(id);
        if (forever) permanent.add(id);
      }
    },
  };
}

async function windows({ refuse, transfers, files }: { refuse?: (name: string) => boolean; transfers?: { list(): unknown[]; subscribe(fn: () => void): () => void }; files?: boolean } = {}) {
  vi.useFakeTimers();
  const shell = fakeShell();
  const main = store(files ? withFolders(withTasks('eins', 'zwei')) : withTasks('eins', 'zwei'));
  const deletes = consent(main);
  const log: [string, string][] = [];
  const leader = createLeader({
    bus: shell.bus('main', async (name) => (name === 'fenster_liste' ? [] : null)),
    store: main,
    graph: () => null,
    log: (level, message) => log.push([level, message]),
    setRoute: () => {},
    currentHash: () => '#/',
    closeMain: () => {},
    beforeApply: (c) => {
      if (refuse?.(c.name)) throw new Error('Testverweigerung');
    },
    transfers,
    allowDeletes: (ids, permanent) => deletes.allowDeletes(ids, permanent),
  });
  leader.listenForWindows();
  const follow = async (label: string) => {
    const bus = shell.bus(label);
    const start = createFollowerStart(bus, `p-${label}`);
    const shaken = start.handshake();
    await settle(0);
    await shaken;
    const s = store(main.getState());
    const toasts: string[] = [];
    const reloads = { count: 0 };
    const mirrored: unknown[] = [];
    const mirror = attach({
      bus,
      start,
      store: s,
      toast: (text) => toasts.push(text),
      t: (key, vars) => `${key}:${Object.values(vars).join('|')}`,
      log: (level, message) => log.push([level, message]),
      reload: () => reloads.count++,
      closeWindow: () => {},
      onTransfers: (list) => mirrored.push(list),
      takeDeleteAllowances: takeAllowedDeletes,
    });
    await settle(0);
    return { store: s, toasts, reloads, mirror, start, mirrored };
  };
  return { shell, main, leader, follow, log, deletes };
}

describe('window protocol', () => {
  it("mirrors the leader's copies and moves: at registration, then 150 ms after a change and only when the list differs", async () => {
    let list: unknown[] = [{ id: 'c1', kind: 'copy', state: 'running', loaded: 1 }];
    const listeners = new Set<() => void>();
    const changed = (next: unknown[]) => {
      list = next;
      for (const l of listeners) l();
    };
    const w = await windows({ transfers: { list: () => list, subscribe: (fn) => (listeners.add(fn), () => listeners.delete(fn)) } });
    const f = await w.follow('p1');
    await settle(0);
    expect(f.mirrored).toEqual([list]);

    changed([{ id: 'c1', kind: 'copy', state: 'running', loaded: 2 }]);
    changed([{ id: 'c1', kind: 'copy', state: 'running', loaded: 3 }]);
    await settle(149);
    expect(f.mirrored).toHaveLength(1);
    await settle(1);
    await settle(0);
    // One send for both changes, with the latest list.
    expect(f.mirrored).toHaveLength(2);
    expect(f.mirrored.at(-1)).toEqual([{ id: 'c1', kind: 'copy', state: 'running', loaded: 3 }]);

    // A change that leaves the list as it was sends nothing.
    changed([{ id: 'c1', kind: 'copy', state: 'running', loaded: 3 }]);
    await settle(300);
    expect(f.mirrored).toHaveLength(2);
  });

  it('a follower change shows at once, reaches the leader as an undoable step and comes back acknowledged', async () => {
    const w = await windows();
    const a = await w.follow('fenster-a');
    const b = await w.follow('fenster-b');
    a.store.mutate('Aufgabe umbenannt', (d) => void (d.tasks[0].title = 'EINS'));
    expect(title(a.store, 't1')).toBe('EINS');
    expect(a.mirror.pendingIds()).toEqual([1]);
    await settle();
    expect(title(w.main, 't1')).toBe('EINS');
    expect(w.main.undoLabel()).toBe('Aufgabe umbenannt');
    expect(title(b.store, 't1')).toBe('EINS');
    expect(a.mirror.pendingIds()).toEqual([]);
    // Undo asked from the other follower undoes the leader's step everywhere.
    b.store.undo();
    await settle();
    expect(title(w.main, 't1')).toBe('eins');
    expect(title(a.store, 't1')).toBe('eins');
    expect(b.toasts).toEqual(['shell.undone:Aufgabe umbenannt']);
    b.store.redo();
    await settle();
    expect(title(a.store, 't1')).toBe('EINS');
  });

  it("a follower's slices of one undo step are one step in the leader, never joined to another window's", async () => {
    const w = await windows();
    const a = await w.follow('fenster-a');
    const b = await w.follow('fenster-b');
    a.store.mutate('Abgelegt', (d) => void (d.tasks[0].title = 'EINS'), { undoStep: 'ablage' });
    a.store.mutate('Abgelegt', (d) => void (d.tasks[0].title = 'ZWEI'), { undoStep: 'ablage' });
    await settle();
    b.store.mutate('Abgelegt', (d) => void (d.tasks[0].title = 'DREI'), { undoStep: 'ablage' });
    await settle();
    w.main.undo();
    expect(title(w.main, 't1')).toBe('ZWEI');
    w.main.undo();
    expect(title(w.main, 't1')).toBe('eins');
    expect(w.main.canUndo()).toBe(false);
  });

  it('an unacknowledged change stays on top of a newer leader batch', async () => {
    const w = await windows();
    const a = await w.follow('fenster-a');
    // The leader changes t2 while a's change of t1 is under way.
    w.main.mutate('zwei geändert', (d) => void (d.tasks[1].title = 'ZWEI'));
    a.store.mutate('eins geändert', (d) => void (d.tasks[0].title = 'EINS'));
    await settle();
    expect(title(a.store, 't1')).toBe('EINS');
    expect(title(a.store, 't2')).toBe('ZWEI');
    expect(title(w.main, 't1')).toBe('EINS');
  });

  it('a change the leader refuses is dropped in the follower, told and logged; the next one applies', async () => {
    const w = await windows({ refuse: (name) => name === 'verweigert' });
    const a = await w.follow('fenster-a');
    a.store.mutate('verweigert', (d) => void (d.tasks[0].title = 'NEIN'));
    expect(title(a.store, 't1')).toBe('NEIN');
    await settle();
    expect(title(w.main, 't1')).toBe('eins');
    expect(title(a.store, 't1')).toBe('eins');
    expect(a.toasts).toEqual(['fenster.notSaved:verweigert|Testverweigerung']);
    expect(w.log.filter(([level]) => level === 'error').map(([, m]) => m)).toEqual([
      'Änderung aus dem Projektfenster nicht übernommen: Testverweigerung',
      'Änderung vom Hauptfenster abgelehnt: verweigert: Testverweigerung',
    ]);
    expect(w.leader.followers().get('fenster-a')).toBe(0);
    a.store.mutate('erlaubt', (d) => void (d.tasks[1].title = 'JA'));
    await settle();
    expect(title(w.main, 't2')).toBe('JA');
    expect(title(a.store, 't2')).toBe('JA');
    expect(a.mirror.pendingIds()).toEqual([]);
  });

  it.each([
    ['to the trash', false, [['akten'], undefined]],
    ['for good', true, [['akten'], ['akten']]],
  ] as const)('a deletion confirmed in a follower (%s) goes through in the main window; one not confirmed there is held', async (_how, forever, sent) => {
    const w = await windows({ files: true });
    const a = await w.follow('fenster-a');
    const trash = (id: string) => a.store.mutate('In den Papierkorb', (d) => void (d.files.find((f) => f.id === id)!.trashedAt = '2026-01-01T00:00:00Z'));
    // The files view asked and the user said yes, for "Akten" only.
    confirmInWindow(['akten'], forever);
    trash('akten');
    await settle();
    trash('plaene');
    await settle();
    expect(w.deletes.passed).toEqual(['akten']);
    expect(w.deletes.held).toEqual(['plaene']);
    expect([...w.deletes.permanent]).toEqual(forever ? ['akten'] : []);
    const forwarded = w.shell.sent.filter((m) => m.event === 'dv-fenster:aenderung').map((m) => m.payload as { allow?: string[]; permanent?: string[] });
    // The consent travels with the change made right after it, once.
    expect(forwarded.map((c) => [c.allow, c.permanent])).toEqual([sent, [undefined, undefined]]);
  });

  it('batches are taken in order: a repeated one is ignored, a gap reloads', async () => {
    const w = await windows();
    const a = await w.follow('fenster-a');
    w.main.mutate('x', (d) => void (d.tasks[0].title = 'X'));
    await settle();
    const rev = a.mirror.rev();
    const last = w.shell.sent.filter((m) => m.event === 'dv-fenster:aenderungen').at(-1)!;
    // The same batch again, then one that skips a number.
    await w.shell.bus('main').emitTo('fenster-a', 'dv-fenster:aenderungen', last.payload);
    await settle();
    expect(a.mirror.rev()).toBe(rev);
    expect(a.reloads.count).toBe(0);
    await w.shell.bus('main').emitTo('fenster-a', 'dv-fenster:aenderungen', { ...(last.payload as object), rev: rev + 2 });
    await settle();
    expect(a.reloads.count).toBe(1);
    expect(w.log).toContainEqual(['warn', `Schub fehlt (${rev} → ${rev + 2}), Projektfenster lädt neu`]);
  });

  it('a change from a window that never said hallo is ignored; a departed one is forgotten once', async () => {
    const w = await windows();
    await w.shell.bus('fenster-x').emitTo('main', 'dv-fenster:aenderung', {
      label: 'fenster-x', id: 1, kind: 'mutate', name: 'n', patches: [], undoable: true,
    });
    await settle();
    expect(w.leader.followers().size).toBe(0);
    await w.follow('fenster-a');
    expect(w.leader.hasProjectWindows()).toBe(true);
    await w.shell.bus('fenster-a').emit('dv-fenster:tschuess', { label: 'fenster-a' });
    await w.shell.bus('host').emitTo('main', 'dv-fenster:zu', 'fenster-a');
    await settle();
    expect(w.leader.hasProjectWindows()).toBe(false);
  });

  it('remote calls answer by name; an unknown name and a silent leader reject', async () => {
    const w = await windows();
    const a = await w.follow('fenster-a');
    const answers = Promise.all([
      expect(a.start.callLeader('graph.rebuild')).resolves.toBe('offline'),
      expect(a.start.callLeader('mail.sendPending', 'm1')).resolves.toBe(true),
      expect(a.start.callLeader('graph.nothing')).rejects.toThrow('unbekannter Aufruf graph.nothing'),
    ]);
    await settle();
    await answers;
    // A follower whose leader never answers.
    const lonely = createFollowerStart(fakeShell().bus('fenster-z'), 'p', { stand: 15_000, call: 60_000 });
    const call = lonely.callLeader('graph.nowhere');
    const shake = lonely.handshake();
    const failed = Promise.all([expect(call).rejects.toThrow('Hauptfenster antwortet nicht (graph.nowhere)'), expect(shake).rejects.toThrow('Hauptfenster antwortet nicht')]);
    await vi.advanceTimersByTimeAsync(60_001);
    await failed;
  });

  it('signing out in the main window closes every follower; demo data reloads them', async () => {
    const cases: [string, (s: ReturnType<typeof store>) => Promise<void>, 'close' | 'reload'][] = [
      ['sign-out', (s) => s.resetSignedOut(), 'close'],
      ['demo', (s) => s.startDemo(), 'reload'],
    ];
    for (const [name, reset, expected] of cases) {
      const w = await windows();
      const a = await w.follow('fenster-a');
      const closed: string[] = [];
      const b = await w.follow('fenster-b');
      void b;
      w.shell.bus('fenster-a').listen('dv-fenster:aenderungen', (p) => {
        const r = (p as { reset?: string }).reset;
        if (r) closed.push(r);
      });
      await reset(w.main);
      await settle();
      expect(closed, name).toEqual([expected]);
      expect(a.reloads.count, name).toBe(expected === 'reload' ? 1 : 0);
      vi.useRealTimers();
    }
  });
});
