// @vitest-environment jsdom
import '../kit/testing/dom';
import { act, render } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createStore } from '../state/core/storeCore';
import type { SeedSource } from '../state/core/seeds';
import { baseTree, project } from '../state/domain/shared/testTree';
import { bindKitStore } from '../kit/storeLink';
import { registerKitMessages } from '../kit/messages';
import { initLang, setLanguage } from '../shell/lang';
import { navigate, setListScope } from '../shell/navigation';
import { registerLayoutMessages } from './messages';
import { parseStats } from './rowStats';
import { Sidebar } from './Sidebar';

// Every drawing of a project row reads its stats text once.
vi.mock('./rowStats', async (actual) => {
  const real = await actual<typeof import('./rowStats')>();
  return { ...real, parseStats: vi.fn(real.parseStats) };
});

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };

registerKitMessages();
registerLayoutMessages();
beforeAll(() => initLang(['de']));
afterAll(() => setLanguage('de'));

describe('the sidebar’s project rows', () => {
  it('draw again only where their values changed, and all of them in a new language', async () => {
    const tree = baseTree();
    tree.projects = ['Brücke', 'Halle', 'Schule', 'Turm', 'Werk'].map((name, i) => project(`p${i + 1}`, name));
    const store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
    store.startReal(tree);
    bindKitStore(store);
    setListScope('company');
    const { container } = render(<Sidebar lang="de" />);
    await vi.waitFor(() => expect(container.querySelectorAll('.project-row')).toHaveLength(5));
    const drawn = () => vi.mocked(parseStats).mock.calls.length;

    // Another project opened: the list draws again, of its rows the two whose selection changed.
    await act(async () => navigate({ projectId: 'p1', scope: 'company' }));
    let before = drawn();
    await act(async () => navigate({ projectId: 'p2', scope: 'company' }));
    expect(container.querySelector('.project-row.is-selected')?.getAttribute('data-project')).toBe('p2');
    expect(drawn() - before).toBe(2);

    before = drawn();
    await act(async () => void (await setLanguage('en')));
    expect(drawn() - before).toBe(5);
    expect(container.querySelector('.project-activity')?.getAttribute('aria-label')).toBe('Start activity');
  });
});
