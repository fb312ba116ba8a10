// @vitest-environment jsdom
import '../../kit/testing/dom';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { bindKitStore } from '../../kit/storeLink';
import { baseTree, project } from '../../state/domain/shared/testTree';
import { t } from '../../shell/lang';
import { currentRoute, navigate } from '../../shell/navigation';
import { NARROW_QUERY } from '../../kit/media';
import { registerView } from '../viewTable';
import { loadPaletteSources, registerPaletteSource } from '../registry';
import type { PaletteEntry } from './paletteList';
import CommandPalette from './CommandPalette';

type Deliver = (names: PaletteEntry[], contents: PaletteEntry[]) => void;

const ran = vi.fn();
let deliver: Deliver | null = null;

// Each delivery of the file index brings entries of its own, as the real one does.
const fileEntry = (id: string, title: string, content = false): PaletteEntry => ({
  id, group: t(content ? 'suche.paletteContents' : 'common.files'), icon: content ? 'content' : 'file', title, run: () => ran(id),
});
const name1 = () => fileEntry('n1', 'Plan Nord.pdf');
const content1 = () => fileEntry('c1', 'Protokoll (Plan)', true);
const content2 = () => fileEntry('c2', 'Angebot (Plan)', true);

beforeAll(async () => {
  const tree = baseTree();
  tree.projects = [project('p1', 'Planweg')];
  bindKitStore({ getState: () => tree, subscribe: () => () => {}, mutate: () => {}, undoThis: () => () => {} } as never);
  registerView('files', () => Promise.resolve({ default: () => null }));
  registerPaletteSource('test-files', async () => ({ files: (_q, d) => void (deliver = d) }));
  await loadPaletteSources();
});

// A place without a project and without a kind, so that the phone form opens unfiltered.
beforeEach(() => {
  ran.mockClear();
  deliver = null;
  navigate({ scope: 'company', projectId: null, tab: 'projects', item: null });
});

const field = () => screen.getByRole('combobox');
const titles = () => screen.queryAllByRole('option').map((row) => row.querySelector('.palette-title')?.textContent);
const highlighted = () => screen.getByRole('option', { selected: true }).querySelector('.palette-title')?.textContent;
const press = (key: string) => fireEvent.keyDown(field(), { key });

/** The palette with "plan" typed, the file index's first delivery shown and the highlight moved down to `title`. */
async function movedTo(title: string) {
  render(<CommandPalette />);
  fireEvent.change(field(), { target: { value: 'plan' } });
  await waitFor(() => expect(deliver).not.toBeNull());
  act(() => deliver!([], [content1(), content2()]));
  expect(titles()).toEqual(['Planweg', 'Protokoll (Plan)', 'Angebot (Plan)']);
  for (let i = 0; i < titles().indexOf(title); i++) press('ArrowDown');
  expect(highlighted()).toBe(title);
}

describe('the highlight the user moved', () => {
  it.each([
    ['names arrive before it', () => deliver!([name1()], [content1(), content2()]), 'Angebot (Plan)', 'c2'],
    ['it is gone from the next delivery', () => deliver!([], [content1()]), 'Protokoll (Plan)', 'c1'],
  ])('stays on its entry or the last row when %s, and Enter takes that', async (_what, change, shown, id) => {
    await movedTo('Angebot (Plan)');
    act(change);
    expect(highlighted()).toBe(shown);
    press('Enter');
    expect(ran.mock.calls).toEqual([[id]]);
  });

  it('is what Enter takes while the list has not caught up with the text', async () => {
    await movedTo('Protokoll (Plan)');
    fireEvent.change(field(), { target: { value: 'plane' } });
    press('ArrowDown');
    press('ArrowDown');
    expect(highlighted()).toBe('Angebot (Plan)');
    press('Enter');
    expect(ran.mock.calls).toEqual([['c2']]);
  });

  it('is forgotten on typing: Enter right after takes the first entry for the typed text', async () => {
    await movedTo('Angebot (Plan)');
    fireEvent.change(field(), { target: { value: 'planw' } });
    expect(currentRoute().projectId).toBeNull();
    press('Enter');
    expect(ran).not.toHaveBeenCalled();
    expect(currentRoute().projectId).toBe('p1');
  });

  it('is forgotten when a chip of the phone form changes the list', async () => {
    const media = vi.spyOn(window, 'matchMedia').mockImplementation((query) => ({ matches: query === NARROW_QUERY, addEventListener() {}, removeEventListener() {} }) as never);
    try {
      await movedTo('Angebot (Plan)');
      deliver = null;
      fireEvent.click(screen.getByRole('button', { name: t('common.files') }));
      await waitFor(() => expect(deliver).not.toBeNull());
      act(() => deliver!([name1()], [content1(), content2()]));
      expect(titles()).toEqual(['Plan Nord.pdf', 'Protokoll (Plan)', 'Angebot (Plan)']);
      expect(highlighted()).toBe('Plan Nord.pdf');
    } finally {
      media.mockRestore();
    }
  });
});
