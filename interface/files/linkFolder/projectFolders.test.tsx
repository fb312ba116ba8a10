// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createStore } from '../../state/core/storeCore';
import type { SeedSource } from '../../state/core/seeds';
import { baseTree } from '../../state/domain/shared/testTree';
import { projectBases, setMainStorage } from '../../state/domain/projects/projectBases';
import { bindKitStore } from '../../kit/storeLink';
import ProjectFoldersDialog from './ProjectFoldersDialog';

vi.mock('../../layout/toasts', () => ({ showToast: (text: string, action?: { run: () => void }) => void toasts.push({ text, undo: action?.run }) }));
const toasts: { text: string; undo?: () => void }[] = [];

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };
let store: ReturnType<typeof createStore>;

beforeEach(() => {
  toasts.length = 0;
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  bindKitStore(store);
  const s = baseTree();
  setMainStorage(s, { kind: 'network', site: 'nas', library: 'projekte', path: 'Laufend', url: '\\\\nas\\projekte\\Laufend' });
  store.startReal(s);
});
afterEach(() => cleanup());

const mine = () => projectBases(store.getState()).filter((b) => b.scope === 'personal').map((b) => [b.name, b.storage.url]);

describe('the project folders dialog', () => {
  it('shows the main storage, opens ready to add, adds a typed parent folder as one undoable change and refuses the main storage itself', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<ProjectFoldersDialog request={{ type: 'project-folders' }} onClose={onClose} />);
    expect(screen.getByRole('dialog', { name: 'Projektordner' })).toBeTruthy();
    expect(screen.getByText('\\\\nas\\projekte\\Laufend')).toBeTruthy();
    expect(screen.getByText('Keine')).toBeTruthy();

    // Opened in adding mode: the place field has the focus.
    const place = screen.getByRole('textbox', { name: 'Ort' });
    expect(document.activeElement).toBe(place);
    await user.type(place, '\\\\nas\\privat\\Angebote{Enter}');
    expect(mine()).toEqual([['Angebote', '\\\\nas\\privat\\Angebote']]);
    expect(toasts.map((x) => x.text)).toEqual(['„\\\\nas\\privat\\Angebote“ als Projekt-Überordner hinzugefügt']);
    expect(screen.queryByText('Keine')).toBeNull();

    // The main storage itself: its folders would be projects twice.
    await user.type(screen.getByRole('textbox', { name: 'Ort' }), '\\\\nas\\projekte\\Laufend{Enter}');
    expect(screen.getByRole('alert').textContent).toContain('Laufend');
    expect(mine()).toHaveLength(1);

    toasts[0].undo!();
    expect(mine()).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Fertig' }));
    expect(onClose).toHaveBeenCalled();
  });
});
