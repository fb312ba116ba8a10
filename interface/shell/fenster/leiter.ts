// The leader: the main window serves its followers. It registers each at "hallo", sends every
// change of its state as a numbered batch of patches, applies the followers' changes as its
// own (acknowledging only those that applied), answers their calls by name and lets them go.
import type { ChangeIntent } from '../../state/core/intents';
import type { AppState } from '../../state/core/records';
import { ev, type Batch, type Bus, type History, type Log, type ProtocolStore, type WindowChange } from './bus';

export const BROADCAST_MS = 16;
export const TRANSFER_MS = 150;

/** The sync engine as far as the followers' calls reach it. */
export interface LeaderGraph {
  syncNow?(): Promise<unknown>;
  flush?(): Promise<unknown>;
  rebuild?(): Promise<unknown>;
  status(): { account: unknown };
  queue: { sendPending(mailId: string): unknown };
}

export interface LeaderDeps {
  bus: Bus;
  store: ProtocolStore & {
    applyFromWindow(source: string, label: string, patches: WindowChange['patches'], undoable: boolean, intents?: readonly ChangeIntent[], undoStep?: string): void;
    holdSaves(name: string): () => void;
    flush(): Promise<void>;
    undo(): void;
    redo(): void;
    canUndo(): boolean;
    canRedo(): boolean;
    undoLabel(): string | undefined;
  };
  graph(): LeaderGraph | null;
  log: Log;
  /** Registers deletions the user confirmed in a follower (permanent: without the desktop trash). */
  allowDeletes?(ids: readonly string[], permanent?: boolean): void;
  /** Recovers the mail drafts a departed follower left in the draft journal. */
  recoverDrafts?(owner: string): void;
  setRoute(hash: string): void;
  currentHash(): string;
  closeMain(): void;
  /** Calls `fn` whenever the main window gains focus. */
  onMainFocus?(fn: () => void): void;
  /** The leader's local copies and moves, and a way to hear of their changes. */
  transfers?: { list(): unknown[]; subscribe(fn: () => void): () => void };
  /** Test hook: throws to refuse a follower's change. */
  beforeApply?(change: WindowChange): void;
}

interface Follower {
  ack: number;
  release: (() => void) | null;
  owner: string;
}

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createLeader(deps: LeaderDeps) {
  const { bus, store } = deps;
  const followers = new Map<string, Follower>();
  let rev = 0;
  let base: AppState | null = null;
  let dirty = false;
  let pendingReset: 'reload' | 'close' | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let mainClosed = false;
  let lastTransfers = '';
  let transferTimer: ReturnType<typeof setTimeout> | null = null;

  const history = (): History => ({ canUndo: store.canUndo(), canRedo: store.canRedo(), undoLabel: store.undoLabel() });

  function broadcast(): void {
    if (timer) clearTimeout(timer);
    timer = null;
    if (!followers.size || !dirty) return;
    dirty = false;
    const now = store.getState();
    const patches = base && base !== now && !pendingReset ? store.diffState(base, now) : [];
    base = now;
    rev += 1;
    const acks: Record<string, number> = {};
    for (const [label, f] of followers) acks[label] = f.ack;
    const payload: Batch = { rev, patches, acks, history: history() };
    if (pendingReset) payload.reset = pendingReset;
    pendingReset = null;
    bus.emit(ev('aenderungen'), payload).catch((e: unknown) => deps.log('warn', `Stand nicht verteilt: ${text(e)}`));
  }

  function schedule(now = false): void {
    if (!followers.size) return;
    dirty = true;
    if (now) return broadcast();
    timer ??= setTimeout(broadcast, BROADCAST_MS);
  }

  function sendTransfers(force: boolean): void {
    if (!deps.transfers || !followers.size) return;
    const list = deps.transfers.list();
    const json = JSON.stringify(list);
    if (!force && json === lastTransfers) return;
    lastTransfers = json;
    bus.emit(ev('uebertragungen'), list).catch(() => {});
  }

  async function hallo(p: { label: string; owner: string }): Promise<void> {
    if (followers.size) schedule(true);
    followers.get(p.label)?.release?.();
    followers.set(p.label, { ack: 0, release: store.holdSaves(`fenster:${p.label}`), owner: p.owner });
    base = store.getState();
    const announced = rev;
    try {
      await store.flush();
    } catch (e) {
      deps.log('warn', `Speichern vor dem Projektfenster: ${text(e)}`);
    }
    await bus.emitTo(p.label, ev('stand'), { rev: announced, mode: store.getMode(), history: history() }).catch(() => {});
    sendTransfers(true);
  }

  function aenderung(c: WindowChange): void {
    const f = followers.get(c.label);
    if (!f) return;
    // What the user confirmed over there counts before the change lands here, or the file
    // mirror would hold those deletions back as never asked.
    const ids = (list: unknown) => (Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string') : []);
    const allow = ids(c.allow);
    const permanent = ids(c.permanent);
    if (allow.length) deps.allowDeletes?.(allow);
    if (permanent.length) deps.allowDeletes?.(permanent, true);
    try {
      deps.beforeApply?.(c);
      // An undo step is the follower's own: two windows' steps never join.
      const undoStep = typeof c.undoStep === 'string' ? `${c.label}\u0000${c.undoStep}` : undefined;
      store.applyFromWindow(c.kind, c.name, c.patches, c.undoable, [], undoStep);
      f.ack = Math.max(f.ack, c.id);
    } catch (e) {
      // Only a change that applied is acknowledged: the follower hears of the refusal, drops
      // its copy and tells the user.
      deps.log('error', `Änderung aus dem Projektfenster nicht übernommen: ${text(e)}`);
      bus.emitTo(c.label, ev('abgelehnt'), { id: c.id, error: text(e) }).catch(() => {});
    }
    schedule();
  }

  function verlauf(p: { label: string; op: 'undo' | 'redo' }): void {
    if (!followers.has(p.label)) return;
    let label: string | null = null;
    if (p.op === 'undo') {
      if (store.canUndo()) {
        label = store.undoLabel() ?? null;
        store.undo();
      }
    } else if (store.canRedo()) {
      store.redo();
      label = store.undoLabel() ?? null;
    }
    schedule(true);
    bus.emitTo(p.label, ev('verlauf-ok'), { op: p.op, label }).catch(() => {});
  }

  async function call(name: string, args: unknown): Promise<unknown> {
    const g = deps.graph();
    switch (name) {
      case 'graph.syncNow':
        return g?.syncNow ? ((await g.syncNow()) ?? null) : null;
      case 'graph.flush':
        if (g?.flush) await g.flush();
        return null;
      case 'graph.rebuild':
        return g?.rebuild ? ((await g.rebuild()) ?? null) : 'offline';
      case 'mail.sendPending': {
        if (!g || !g.status().account) return true;
        try {
          await g.flush?.();
        } catch {
          // the queue's answer below still says whether the mail waits
        }
        return g.queue.sendPending(String(args));
      }
      default:
        throw new Error(`unbekannter Aufruf ${name}`);
    }
  }

  async function aufruf(p: { label: string; id: number; name: string; args: unknown }): Promise<void> {
    let answer: { id: number; ok: boolean; value?: unknown; error?: string };
    try {
      answer = { id: p.id, ok: true, value: (await call(p.name, p.args)) ?? null };
    } catch (e) {
      answer = { id: p.id, ok: false, error: text(e) };
    }
    await bus.emitTo(p.label, ev('antwort'), answer).catch(() => {});
  }

  function gone(label: string): void {
    const f = followers.get(label);
    if (!f) return;
    f.release?.();
    followers.delete(label);
    if (f.owner !== 'main') deps.recoverDrafts?.(f.owner);
    if (followers.size) return;
    base = null;
    if (timer) clearTimeout(timer);
    timer = null;
    if (mainClosed) {
      mainClosed = false;
      deps.closeMain();
    }
  }

  let listening = false;
  function listenForWindows(): void {
    if (listening) return;
    listening = true;
    store.onStateChange((_prev, next, source) => {
      if (!followers.size) return;
      if (source === 'reset') pendingReset = next.signedIn ? 'reload' : 'close';
      schedule();
    });
    const unsubscribe = deps.transfers?.subscribe(() => {
      if (!followers.size || transferTimer) return;
      transferTimer = setTimeout(() => {
        transferTimer = null;
        sendTransfers(false);
      }, TRANSFER_MS);
    });
    void unsubscribe;
    bus.listen(ev('hallo'), (p) => void hallo(p as { label: string; owner: string }));
    bus.listen(ev('geladen'), (p) => {
      const f = followers.get((p as { label: string }).label);
      f?.release?.();
      if (f) f.release = null;
    });
    bus.listen(ev('aenderung'), (p) => aenderung(p as WindowChange));
    bus.listen(ev('verlauf'), (p) => verlauf(p as { label: string; op: 'undo' | 'redo' }));
    bus.listen(ev('aufruf'), (p) => void aufruf(p as { label: string; id: number; name: string; args: unknown }));
    bus.listen(ev('hauptfenster'), (p) => {
      mainClosed = false;
      const hash = (p as { hash?: string | null }).hash;
      if (hash && hash !== deps.currentHash()) deps.setRoute(hash);
      void bus.invoke('fenster_haupt_zeigen', {}).catch(() => {});
    });
    bus.listen(ev('tschuess'), (p) => gone((p as { label: string }).label));
    bus.listen(ev('zu'), (label) => gone(label as string));
    deps.onMainFocus?.(() => {
      mainClosed = false;
    });
    void bus
      .invoke('fenster_liste', {})
      .then((list) => {
        if (Array.isArray(list) && list.length) return bus.emit(ev('neu-anmelden'), null);
      })
      .catch(() => {});
  }

  return {
    listenForWindows,
    hasProjectWindows: () => followers.size > 0,
    noteMainClosed: () => {
      mainClosed = true;
    },
    /** For tests: the registered followers and their acknowledged ids. */
    followers: () => new Map([...followers].map(([l, f]) => [l, f.ack])),
  };
}

export type Leader = ReturnType<typeof createLeader>;
