// @vitest-environment jsdom
import { act, render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { bindKitStore } from '../kit/storeLink';
import type { AppState } from '../state/core/records';
import { baseTree } from '../state/domain/shared/testTree';
import { App } from './App';
import { areasWaiting, waitForAreas } from './areaWiring';
import { loadPaletteSources, paletteSource, registerPaletteSource } from './registry';
import type { PaletteSources } from './palette/sources';

function gate() {
  let open = () => {};
  const done = new Promise<void>((resolve) => (open = resolve));
  return { done, open };
}

function signedIn(): AppState {
  const tree = baseTree();
  tree.signedIn = true;
  return tree;
}

function bindState(tree: AppState) {
  bindKitStore({ getState: () => tree, subscribe: () => () => {}, mutate: () => {}, undoThis: () => () => {} } as never);
}

describe('areas wired after the first frame', () => {
  it('a palette opened before the areas are wired finds their sources once they are', async () => {
    const areas = gate();
    const sources: PaletteSources = { openLocation: () => {} };
    waitForAreas(areas.done.then(() => registerPaletteSource('wired-late', async () => sources)));
    expect(areasWaiting()).toBe(true);
    let loaded = false;
    const palette = loadPaletteSources().then(() => (loaded = true));
    await Promise.resolve();
    expect(loaded).toBe(false);
    areas.open();
    await palette;
    expect(areasWaiting()).toBe(false);
    expect(paletteSource('openLocation')).toBe(sources.openLocation);
  });

  it('a wiring that fails lets the frame go on', async () => {
    waitForAreas(Promise.reject(new Error('chunk missing')));
    await expect(loadPaletteSources()).resolves.toBeUndefined();
    expect(areasWaiting()).toBe(false);
  });

  it('a signed-in, ready state shows the sign-in frame until the areas are wired, then the application', async () => {
    const tree = signedIn();
    expect(tree.me && tree.people.some((p) => p.id === tree.me)).toBeTruthy();
    bindState(tree);
    const areas = gate();
    waitForAreas(areas.done);
    const view = render(<App />);
    expect(view.container.querySelector('.app-signin')).not.toBeNull();
    expect(view.container.querySelector('.workspace')).toBeNull();
    await act(async () => {
      areas.open();
      await areas.done;
      await Promise.resolve();
    });
    // The whole application's first render: under a loaded machine it can take over a second.
    await waitFor(() => expect(view.container.querySelector('.workspace')).not.toBeNull(), { timeout: 10_000 });
    expect(view.container.querySelector('.app-signin')).toBeNull();
    view.unmount();
  });
});
