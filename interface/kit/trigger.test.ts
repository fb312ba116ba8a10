// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { focusBackOnNextFrame } from './trigger';

describe('focus given back on the next frame', () => {
  afterEach(() => {
    document.body.replaceChildren();
    vi.unstubAllGlobals();
  });

  // The frame is run by hand, so that something can happen before it as on a slow machine.
  const frames: FrameRequestCallback[] = [];
  const nextFrame = () => frames.splice(0).forEach((f) => f(0));

  it.each([
    ['focus went nowhere (the closed overlay took it along)', false, 'list'],
    ['the user clicked into the search box meanwhile', true, 'search'],
  ])('%s', (_name, clickedSearch, owner) => {
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    const list = document.createElement('div');
    list.tabIndex = 0;
    list.id = 'list';
    const search = document.createElement('input');
    search.id = 'search';
    const overlay = document.createElement('button');
    document.body.append(list, search, overlay);
    overlay.focus();
    overlay.remove();
    focusBackOnNextFrame(() => list);
    if (clickedSearch) search.focus();
    nextFrame();
    expect(document.activeElement?.id).toBe(owner);
  });
});
