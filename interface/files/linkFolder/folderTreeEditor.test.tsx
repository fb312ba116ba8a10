// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { produce } from 'immer';
import type { FolderTemplate } from '../../state/core/records';
import { FolderTreeEditor, type TreeRecipe } from '../../kit/FolderTreeEditor';

afterEach(() => cleanup());

const start: FolderTemplate[] = [
  { name: '01 Verwaltung', children: [{ name: 'Verträge', children: [{ name: 'Alt', children: [] }] }] },
  { name: '02 Pläne', children: [] },
];

// The editor over a tree held like a view holds it: every edit is one labelled change, and Undo
// gives back the tree before it.
function Harness({ log }: { log: string[] }) {
  const [history, setHistory] = useState<FolderTemplate[][]>([start]);
  const tree = history[history.length - 1];
  const onEdit = (label: string, recipe: TreeRecipe) => {
    log.push(label);
    setHistory((h) => [...h, produce(h[h.length - 1], (d) => void recipe(d))]);
  };
  return (
    <>
      <FolderTreeEditor folders={tree} onEdit={onEdit} />
      <button type="button" onClick={() => setHistory((h) => (h.length > 1 ? h.slice(0, -1) : h))}>
        undo
      </button>
    </>
  );
}

const names = () => screen.getAllByRole('textbox', { name: 'Name' }).map((i) => [(i as HTMLInputElement).value, Number.parseInt(i.closest('li')!.style.paddingLeft || '0', 10) / 16]);

describe('the folder tree editor', () => {
  it('renames, adds subfolders and top folders, and deletes a node with its subfolders; each edit is one labelled change', async () => {
    const user = userEvent.setup();
    const log: string[] = [];
    render(<Harness log={log} />);
    expect(names()).toEqual([['01 Verwaltung', 0], ['Verträge', 1], ['Alt', 2], ['02 Pläne', 0]]);

    // Blanks change nothing; a real name renames.
    const contracts = screen.getAllByRole('textbox', { name: 'Name' })[1];
    await user.clear(contracts);
    await user.type(contracts, '   {Enter}');
    expect(log).toEqual([]);
    expect(names()[1]).toEqual(['Verträge', 1]);
    await user.clear(contracts);
    await user.type(contracts, ' Verträge 2024 {Enter}');
    expect(names()[1]).toEqual(['Verträge 2024', 1]);

    // The row's menu by keyboard: a subfolder under "02 Pläne".
    screen.getByRole('button', { name: 'Menü: 02 Pläne' }).focus();
    await user.keyboard('{Enter}');
    await user.click(await screen.findByRole('menuitem', { name: 'Unterordner' }));
    expect(names().slice(3)).toEqual([['02 Pläne', 0], ['Neuer Ordner', 1]]);

    await user.click(screen.getByRole('button', { name: 'Ordner' }));
    expect(names().at(-1)).toEqual(['Neuer Ordner', 0]);

    // The context menu deletes "01 Verwaltung" with everything under it; Undo brings it back.
    await user.pointer({ keys: '[MouseRight]', target: screen.getAllByRole('textbox', { name: 'Name' })[0] });
    await user.click(await screen.findByRole('menuitem', { name: 'Löschen' }));
    expect(names().map(([n]) => n)).toEqual(['02 Pläne', 'Neuer Ordner', 'Neuer Ordner']);
    await user.click(screen.getByRole('button', { name: 'undo' }));
    expect(names().slice(0, 3)).toEqual([['01 Verwaltung', 0], ['Verträge 2024', 1], ['Alt', 2]]);
    expect(log).toEqual(['Ordner umbenannt', 'Ordner hinzugefügt', 'Ordner hinzugefügt', 'Ordner entfernt']);
  });

  it('is read-only without onEdit and shows the placeholder, else "Keine", when empty', () => {
    render(<FolderTreeEditor folders={start} />);
    expect(screen.queryAllByRole('textbox')).toEqual([]);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText('Alt')).toBeTruthy();
    cleanup();
    render(<FolderTreeEditor folders={[]} empty="Noch keine Ordner" />);
    expect(screen.getByText('Noch keine Ordner')).toBeTruthy();
    cleanup();
    render(<FolderTreeEditor folders={[]} />);
    expect(screen.getByText('Keine')).toBeTruthy();
  });
});
