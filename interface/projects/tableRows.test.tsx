// @vitest-environment jsdom
import '../kit/testing/dom';
import '../shell/accountPrefsSetup';
import { act, render } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import * as store from '../state/core/store';
import type { FileNode } from '../state/core/records';
import { baseTree, project } from '../state/domain/shared/testTree';
import { bindKitStore } from '../kit/storeLink';
import { registerKitMessages } from '../kit/messages';
import { initLang } from '../shell/lang';
import { runningOn } from './projectActions';
import ProjectsView from './ProjectsView';

// Every drawing of a table row asks once whether the project's activity runs.
vi.mock('./projectActions', async (actual) => {
  const real = await actual<typeof import('./projectActions')>();
  return { ...real, runningOn: vi.fn(real.runningOn) };
});

registerKitMessages();
beforeAll(() => initLang(['de']));

describe('the projects table', () => {
  it('draws no row again for a change of files only, and a project that changed anew', async () => {
    const tree = baseTree();
    tree.projects = ['Brücke', 'Halle', 'Schule'].map((name, i) => project(`p${i + 1}`, name));
    // The view reads the page's own store.
    store.startReal(tree);
    bindKitStore(store);
    const { container } = render(<ProjectsView />);
    await vi.waitFor(() => expect(container.querySelectorAll('.pv-tr[data-project-id]')).toHaveLength(3));
    const drawn = () => vi.mocked(runningOn).mock.calls.length;

    const before = drawn();
    // A file the mirror found: what a filing or a scan commits many times over.
    const file = { id: 'f-new', rootId: 'root:p1', parentId: null, name: 'Plan.pdf', kind: 'file', size: 1, modifiedAt: '2026-03-01T00:00:00.000Z' } as unknown as FileNode;
    await act(async () => store.mutate('test', (d) => void d.files.push(file), { undoable: false }));
    expect(store.getState().files.some((f) => f.id === 'f-new')).toBe(true);
    expect(drawn() - before).toBe(0);

    await act(async () => store.mutate('test', (d) => void (d.projects[1].name = 'Halle Nord'), { undoable: false }));
    expect(container.querySelector('[data-project-id="p2"]')?.textContent).toContain('Halle Nord');
  });
});
