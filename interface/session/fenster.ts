// The window protocol wired into this page: the main window leads its secondary windows, a
// secondary window follows the main window. Loaded once the store runs.
import { appLog } from '../shell/applog';
import { shellBridge } from '../shell/hostShell';
import { t } from '../shell/lang';
import { placeKey, savedGeometry, saveGeometry, setWindowLeader, windowPlace } from '../shell/navigation';
import type { Bus } from '../shell/fenster/bus';
import { attach, startProjectWindow } from '../shell/fenster/folger';
import { createLeader, type Leader, type LeaderGraph } from '../shell/fenster/leiter';
import { pageStart } from '../shell/fenster/start';
import type { WindowChange } from '../shell/fenster/bus';
import { dropFromWindow, hoverFromWindow, registerWindowBridge, setWindowDrag, showToast, type DragPayload } from '../layout/frame';
import { installCrossWindowDrag } from '../shell/fenster/ziehen';
import { refreshMenus } from '../kit/menu';
import * as store from '../state/core/store';
import type { AppState } from '../state/core/records';
import { getPlatform } from '../state/platform/platform';
import { graphSync } from '../sync/boot';

const log = (level: 'info' | 'warn' | 'error', message: string) => appLog(level, 'fenster', message);

function pageBus(): Bus | null {
  const bridge = shellBridge();
  if (!bridge) return null;
  return {
    label: bridge.label,
    listen: (event, handler) => bridge.listen(event, (payload) => handler(payload)),
    emit: (event, payload) => bridge.emit(event, payload),
    emitTo: (target, event, payload) => bridge.emitTo(target, event, payload),
    invoke: (name, payload) => bridge.invoke(name, payload ?? {}),
  };
}

// The desktop tests make the leader refuse a change by its name.
function testRefusal(change: WindowChange): void {
  if (!getPlatform()?.info.e2e) return;
  const refuse = (globalThis as { __drovantaTest?: { refuseWindowChange?: (name: string) => boolean } }).__drovantaTest?.refuseWindowChange;
  if (refuse?.(change.name)) throw new Error('Testverweigerung');
}

let leader: Leader | null = null;

/** The main window's side; created once, started before the first secondary window opens. */
export function pageLeader(
  drafts?: { recoverDrafts(o?: { onlyOwner?: string; skipOwner?: string }): unknown },
  transfers?: { list(): unknown[]; subscribe(fn: () => void): () => void },
  deletes?: { allowDeletes(ids: readonly string[], permanent?: boolean): void },
): Leader | null {
  if (leader) return leader;
  const bus = pageBus();
  if (!bus) return null;
  leader = createLeader({
    bus,
    store,
    graph: () => graphSync() as LeaderGraph | null,
    log,
    recoverDrafts: (owner) => drafts?.recoverDrafts(owner ? { onlyOwner: owner } : { skipOwner: 'main' }),
    setRoute: (hash) => {
      location.hash = hash;
    },
    currentHash: () => location.hash,
    closeMain: () => void getPlatform()?.window?.close().catch(() => {}),
    onMainFocus: (fn) => window.addEventListener('focus', fn),
    beforeApply: testRefusal,
    transfers,
    allowDeletes: deletes ? (ids, permanent) => deletes.allowDeletes(ids, permanent) : undefined,
  });
  const started = leader;
  setWindowLeader(() => started.listenForWindows());
  // The sidebar answers clicks before the start gets here: a menu opened meanwhile lacks its
  // "open in new window" entry, and would go on lacking it while it stays open.
  refreshMenus();
  return leader;
}

function titleOf(state: AppState): string {
  const place = windowPlace();
  if (!place) return '';
  if (place.kind === 'project') return state.projects.find((p) => p.id === place.id)?.name ?? '';
  if (place.scope === 'company') return state.company.name;
  return state.people.find((p) => p.id === state.me)?.name ?? '';
}

/** The secondary window's side, for the boot: attach to the store, then the window's life. */
export function projectWindow(
  flushDrafts: () => void = () => {},
  onTransfers?: (list: unknown) => void,
  takeDeleteAllowances?: () => { allow: string[]; permanent: string[] },
) {
  const bus = pageBus();
  const start = pageStart();
  return {
    attach(): void {
      if (!bus || !start) return;
      attach({
        bus,
        start,
        store,
        toast: (text) => void showToast(text),
        t: (key, vars) => t(key, vars),
        log,
        reload: () => location.reload(),
        closeWindow: () => void getPlatform()?.window?.close().catch(() => window.close()),
        onTransfers,
        takeDeleteAllowances,
      });
    },
    async startProjectWindow(): Promise<void> {
      const place = windowPlace();
      if (!bus || !place) return;
      const win = (op: string, args?: unknown) => bus.invoke(`plugin:window|${op}`, args ?? {});
      const platformWindow = getPlatform()?.window;
      startProjectWindow({
        bus,
        titleOf,
        store,
        setTitle: (text) => {
          document.title = text;
          void win('set_title', { title: text }).catch(() => {});
        },
        window: {
          outerPosition: () => win('outer_position') as Promise<{ x: number; y: number }>,
          innerSize: () => win('inner_size') as Promise<{ width: number; height: number }>,
          isMaximized: async () => (await win('is_maximized')) === true,
          isMinimized: async () => (await win('is_minimized')) === true,
          onCloseRequested: (run) => platformWindow?.onCloseRequested(run) ?? Promise.resolve(),
        },
        placeKey: placeKey(place),
        savedGeometry: (key) => savedGeometry(key),
        saveGeometry: (key, g) => saveGeometry(key, g),
        flushDrafts,
        watchPlacement: (changed) => {
          // The page hears of resizes; moves it notices by reading the position now and then.
          window.addEventListener('resize', changed);
          let last = '';
          const poll = setInterval(() => {
            void win('outer_position')
              .then((p) => {
                const now = JSON.stringify(p);
                if (last && now !== last) changed();
                last = now;
              })
              .catch(() => {});
          }, 1000);
          return () => {
            window.removeEventListener('resize', changed);
            clearInterval(poll);
          };
        },
      });
    },
  };
}

let dragging = false;

/** Dragging to and from the other windows; in every desktop window, once per page. */
export function windowDrag(): void {
  if (dragging) return;
  const bus = pageBus();
  if (!bus) return;
  dragging = true;
  const win = (op: string) => bus.invoke(`plugin:window|${op}`, {});
  installCrossWindowDrag<DragPayload>({
    bus,
    page: { registerWindowBridge, setWindowDrag, hoverFromWindow, dropFromWindow },
    window: {
      innerPosition: () => win('inner_position') as Promise<{ x: number; y: number }>,
      scaleFactor: async () => Number(await win('scale_factor')) || 1,
      focus: () => win('set_focus'),
    },
  });
}
