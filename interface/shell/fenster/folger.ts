// The follower: a secondary window's store becomes a replica of the main window's. Its own
// changes go to the main window and stay shown on top of the leader's state until the leader
// acknowledges them (or refuses them); the leader's numbered batches advance the mirror.
import type { AppState } from '../../state/core/records';
import type { StatePatch } from '../../state/core/patches';
import type { ReplicaProxy } from '../../state/core/store';
import { ev, type Batch, type Bus, type History, type Log, type ProtocolStore, type Refusal, type WindowChange } from './bus';
import type { FollowerStart } from './start';

export interface FollowerDeps {
  bus: Bus;
  start: FollowerStart;
  store: ProtocolStore & { setReplica(proxy: ReplicaProxy): void; adoptLeaderState(tree: AppState): void };
  /** The file ids whose deletion the user confirmed in this window since the last change. */
  takeDeleteAllowances?: () => { allow: string[]; permanent: string[] };
  toast(text: string): void;
  t(key: string, vars: Record<string, string>): string;
  log: Log;
  reload(): void;
  closeWindow(): void;
  /** The leader's local copies and moves, mirrored into this window's transfers. */
  onTransfers?(list: unknown): void;
}

interface Pending {
  id: number;
  name: string;
  patches: StatePatch[];
}

export function attach(deps: FollowerDeps) {
  const { bus, start, store } = deps;
  const label = bus.label;
  const stand = start.announced();
  let confirmed = store.getState();
  let pending: Pending[] = [];
  let rev = stand?.rev ?? 0;
  let history: History = stand?.history ?? { canUndo: false, canRedo: false };
  let lastId = 0;
  let reloading = false;

  const reloadOnce = () => {
    if (reloading) return;
    reloading = true;
    deps.reload();
  };
  const withPatches = (tree: AppState, patches: readonly StatePatch[]) =>
    store.produceDraft(tree, (d) => store.applyStatePatches(d, patches)).next;
  const shown = () => pending.reduce((tree, e) => withPatches(tree, e.patches), confirmed);

  const proxy: ReplicaProxy = {
    forward(kind, name, patches, undoable, _intents, undoStep) {
      const id = ++lastId;
      pending.push({ id, name, patches });
      const taken = deps.takeDeleteAllowances?.() ?? { allow: [], permanent: [] };
      const change: WindowChange = { label, id, kind, name, patches, undoable };
      if (undoStep !== undefined) change.undoStep = undoStep;
      if (taken.allow.length) change.allow = taken.allow;
      if (taken.permanent.length) change.permanent = taken.permanent;
      bus.emitTo('main', ev('aenderung'), change).catch((e: unknown) => {
        deps.log('error', `Änderung nicht ans Hauptfenster: ${String(e)}`);
        reloadOnce();
      });
    },
    undo: () => void bus.emitTo('main', ev('verlauf'), { label, op: 'undo' }).catch(() => {}),
    redo: () => void bus.emitTo('main', ev('verlauf'), { label, op: 'redo' }).catch(() => {}),
    history: () => history,
  };
  store.setReplica(proxy);

  function batch(b: Batch): void {
    if (b.reset === 'close') return deps.closeWindow();
    if (b.reset === 'reload') return reloadOnce();
    if (b.rev <= rev) return;
    if (b.rev !== rev + 1) {
      deps.log('warn', `Schub fehlt (${rev} → ${b.rev}), Projektfenster lädt neu`);
      return reloadOnce();
    }
    rev = b.rev;
    if (b.patches.length) confirmed = withPatches(confirmed, b.patches);
    const ack = b.acks[label] ?? 0;
    pending = pending.filter((e) => e.id > ack);
    history = b.history;
    store.adoptLeaderState(shown());
  }

  function refused(r: Refusal): void {
    const entry = pending.find((e) => e.id === r.id);
    if (!entry) return;
    pending = pending.filter((e) => e !== entry);
    store.adoptLeaderState(shown());
    deps.log('error', `Änderung vom Hauptfenster abgelehnt: ${entry.name}: ${r.error}`);
    deps.toast(deps.t('fenster.notSaved', { name: entry.name, error: r.error }));
  }

  start.connect((event, payload) => {
    if (event === ev('aenderungen')) batch(payload as Batch);
    else if (event === ev('abgelehnt')) refused(payload as Refusal);
    else if (event === ev('neu-anmelden')) reloadOnce();
    else if (event === ev('uebertragungen')) deps.onTransfers?.(payload);
    else if (event === ev('verlauf-ok')) {
      const done = payload as { op: 'undo' | 'redo'; label: string | null };
      if (done.label) deps.toast(deps.t(done.op === 'undo' ? 'shell.undone' : 'shell.redone', { l: done.label }));
    }
  });
  void bus.emitTo('main', ev('geladen'), { label }).catch(() => {});

  return { rev: () => rev, pendingIds: () => pending.map((e) => e.id) };
}

export interface WindowDeps {
  bus: Bus;
  /** The window's title text from the state: the project's name, the company's or the user's. */
  titleOf(state: AppState): string;
  store: Pick<ProtocolStore, 'getState' | 'onStateChange'>;
  setTitle(text: string): void;
  /** Reads of this window in physical pixels; a failing read skips the save. */
  window: {
    outerPosition(): Promise<{ x: number; y: number }>;
    innerSize(): Promise<{ width: number; height: number }>;
    isMaximized(): Promise<boolean>;
    isMinimized(): Promise<boolean>;
    onCloseRequested(run: () => Promise<boolean | void>): Promise<unknown>;
  };
  placeKey: string;
  savedGeometry(key: string): { x: number; y: number; width: number; height: number; maximized: boolean } | null;
  saveGeometry(key: string, g: { x: number; y: number; width: number; height: number; maximized: boolean }): void;
  flushDrafts(): void;
  /** Calls `changed` when the window may have moved or been resized. */
  watchPlacement(changed: () => void): () => void;
}

export const GEOMETRY_QUIET_MS = 400;

/** The follower window's life: title, showing, geometry memory and saying goodbye. */
export function startProjectWindow(deps: WindowDeps): { stop(): void } {
  let title = '';
  const showTitle = () => {
    const name = deps.titleOf(deps.store.getState());
    const text = name ? `${name} – drov:anta Zivevuve` : 'drov:anta Zivevuve';
    if (text === title) return;
    title = text;
    deps.setTitle(text);
  };
  showTitle();
  const unsubscribe = deps.store.onStateChange((prev, next) => {
    if (prev.projects !== next.projects || prev.company !== next.company || prev.people !== next.people) showTitle();
  });
  void deps.bus.invoke('fenster_zeigen', {}).catch(() => {});

  let timer: ReturnType<typeof setTimeout> | null = null;
  async function save(): Promise<void> {
    try {
      if (await deps.window.isMinimized()) return;
      const [pos, size, maximized] = await Promise.all([deps.window.outerPosition(), deps.window.innerSize(), deps.window.isMaximized()]);
      const saved = deps.savedGeometry(deps.placeKey);
      if (maximized && saved) deps.saveGeometry(deps.placeKey, { ...saved, maximized: true });
      else deps.saveGeometry(deps.placeKey, { x: pos.x, y: pos.y, width: size.width, height: size.height, maximized });
    } catch {
      // a read failed: nothing is saved this time
    }
  }
  const placed = () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void save();
    }, GEOMETRY_QUIET_MS);
  };
  placed();
  const unwatch = deps.watchPlacement(placed);

  void deps.window
    .onCloseRequested(async () => {
      if (timer) clearTimeout(timer);
      timer = null;
      try {
        deps.flushDrafts();
      } catch {
        // a draft that cannot be saved must not keep the window open
      }
      await deps.bus.emit(ev('tschuess'), { label: deps.bus.label }).catch(() => {});
      return false;
    })
    .catch(() => {});

  return {
    stop() {
      unsubscribe();
      unwatch();
      if (timer) clearTimeout(timer);
    },
  };
}
