// Back layers: on phones and other layer devices every open sheet, menu,
// drawer, palette and selection bar holds one history entry, so that the
// system's back gesture closes the topmost first.
import { useEffect, useRef } from 'react';
import type { HistoryEnv, HistoryState } from './historyEnv';

interface Layer {
  id: number;
  close: () => void;
  address: string;
}

export function createBackStack(env: HistoryEnv) {
  let nextId = 1;
  const stack: Layer[] = [];
  let pendingBacks = 0;
  const afterBack: (() => void)[] = [];

  const layerOf = (state: HistoryState) => (typeof state?.dvLayer === 'number' ? (state.dvLayer as number) : 0);

  function runAfterBack(action: () => void): void {
    if (pendingBacks === 0) action();
    else afterBack.push(action);
  }

  function goBack(): void {
    pendingBacks++;
    env.back();
  }

  env.onPop(() => {
    if (pendingBacks > 0) {
      pendingBacks--;
      if (pendingBacks === 0) for (const action of afterBack.splice(0)) action();
      return;
    }
    const top = layerOf(env.state());
    while (stack.length && stack[stack.length - 1].id > top) {
      const layer = stack.pop()!;
      try {
        layer.close();
      } catch (e) {
        console.error(e);
      }
    }
    // Back landed on the entry of a layer that is already gone: skip it.
    if (top !== 0 && !stack.some((l) => l.id === top)) env.back();
  });

  function keepLayer(state: HistoryState): HistoryState {
    const layer = env.state()?.dvLayer;
    if (layer === undefined) return state;
    return { ...(state ?? {}), dvLayer: layer };
  }

  function pushLayer(close: () => void): () => void {
    if (!env.layerDevice()) return () => {};
    const layer: Layer = { id: nextId++, close, address: env.hash() };
    stack.push(layer);
    runAfterBack(() => env.push({ ...(env.state() ?? {}), dvLayer: layer.id }, layer.address));
    return () => {
      const at = stack.indexOf(layer);
      if (at < 0) return;
      stack.splice(at, 1);
      if (layerOf(env.state()) !== layer.id) return;
      const address = env.hash();
      const state = env.state();
      goBack();
      if (address !== layer.address) {
        runAfterBack(() => {
          const { dvLayer: _drop, ...rest } = state ?? {};
          env.replace(Object.keys(rest).length ? rest : null, address);
        });
      }
    };
  }

  return { pushLayer, goBack, runAfterBack, keepLayer, layers: () => stack.map((l) => l.id) };
}

export type BackStack = ReturnType<typeof createBackStack>;

let page: BackStack | null = null;

export function setPageBackStack(stack: BackStack): void {
  page = stack;
}

function pageStack(): BackStack {
  if (!page) throw new Error('back stack not installed');
  return page;
}

export const pushLayer = (close: () => void) => pageStack().pushLayer(close);
export const goBack = () => pageStack().goBack();
export const runAfterBack = (action: () => void) => (page ? page.runAfterBack(action) : action());
export const keepLayer = (state: HistoryState) => (page ? page.keepLayer(state) : state);

/** While open, holds a back layer whose close calls the latest close given. */
export function useBackClose(open: boolean, close: () => void): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!open || !page) return;
    return page.pushLayer(() => latest.current());
  }, [open]);
}
