// @vitest-environment jsdom
import './testing/dom';
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useMenu, SelectMenu, placeMenu, type MenuEntries } from './menu';

function Opener({ entries, label = 'Aktionen' }: { entries: MenuEntries; label?: string }) {
  const menu = useMenu();
  return (
    <>
      <button onClick={(e) => menu.openBelow(e.currentTarget, entries, label)}>open</button>
      <div tabIndex={0} role="row" onContextMenu={(e) => menu.openAt(e, entries, label)}>
        row
      </div>
      {menu.element}
    </>
  );
}

const names = ['Öffnen', 'Duplizieren', 'Umbenennen …', 'Löschen'];
const entries = (spy = vi.fn()): MenuEntries => [...names.slice(0, 3).map((label) => ({ label, onSelect: () => spy(label) })), 'divider', { label: 'Löschen', danger: true, onSelect: () => spy('Löschen') }];
const focused = () => (document.activeElement as HTMLElement).textContent;

describe('menus by keyboard', () => {
  it('moves with the arrow keys (wrapping), Home and End, and type-ahead', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Opener entries={entries()} />);
    screen.getByText('open').focus();
    await user.keyboard('{Enter}');
    expect(focused()).toBe('Öffnen');
    await user.keyboard('{ArrowUp}');
    expect(focused()).toBe('Löschen');
    await user.keyboard('{ArrowDown}');
    expect(focused()).toBe('Öffnen');
    await user.keyboard('{End}');
    expect(focused()).toBe('Löschen');
    await user.keyboard('{Home}');
    expect(focused()).toBe('Öffnen');
    await user.keyboard('d');
    expect(focused()).toBe('Duplizieren');
    await user.keyboard('d');
    expect(focused()).toBe('Duplizieren');
    await user.keyboard('l');
    expect(focused()).toBe('Löschen');
  });

  it('chooses with Enter, closes and gives focus back to the opener', async () => {
    const user = userEvent.setup({ delay: null });
    const spy = vi.fn();
    render(<Opener entries={entries(spy)} />);
    screen.getByText('open').focus();
    await user.keyboard('{Enter}{ArrowDown}{Enter}');
    expect(spy).toHaveBeenCalledWith('Duplizieren');
    expect(screen.queryByRole('menu')).toBeNull();
    await new Promise((r) => setTimeout(r, 5));
    expect(document.activeElement).toBe(screen.getByText('open'));
  });

  it('marks an entry ending in an ellipsis as opening a window and shows one ellipsis', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Opener entries={entries()} />);
    await user.click(screen.getByText('open'));
    const item = screen.getByRole('menuitem', { name: 'Umbenennen…' });
    expect(item.getAttribute('aria-haspopup')).toBe('dialog');
    expect(screen.getByText('open').getAttribute('aria-expanded')).toBe('true');
    await user.click(screen.getByText('open'));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByText('open').getAttribute('aria-expanded')).toBe('false');
  });

  it('takes a context menu without the right button as the keyboard’s, wherever the browser places it', () => {
    render(<Opener entries={entries()} />);
    const row = screen.getByRole('row');
    row.focus();
    fireEvent.contextMenu(row, { clientX: 140, clientY: 99, button: -1 });
    expect(focused()).toBe('Öffnen');
  });

  it('opens at a focused row for the context-menu key and returns focus there on Escape', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Opener entries={entries()} />);
    const row = screen.getByRole('row');
    row.focus();
    fireEvent.contextMenu(row, { clientX: 0, clientY: 0 });
    expect(focused()).toBe('Öffnen');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(row);
  });

  it('opens a submenu with ArrowRight and leaves it with ArrowLeft', async () => {
    const user = userEvent.setup({ delay: null });
    const pick = vi.fn();
    render(<Opener entries={[{ label: 'Farbe', items: [{ label: 'Rot', onSelect: () => pick('red') }, { label: 'Blau' }] }, { label: 'Löschen' }]} />);
    screen.getByText('open').focus();
    await user.keyboard('{Enter}');
    expect(focused()).toContain('Farbe');
    await user.keyboard('{ArrowRight}');
    await new Promise((r) => setTimeout(r, 40));
    expect(focused()).toBe('Rot');
    await user.keyboard('{ArrowDown}');
    expect(focused()).toBe('Blau');
    await user.keyboard('{ArrowLeft}');
    expect(focused()).toContain('Farbe');
    expect(screen.getAllByRole('menu')).toHaveLength(1);
  });

  it('a select shows its placeholder when the value matches no option, and changes only to another value', async () => {
    const user = userEvent.setup({ delay: null });
    const onChange = vi.fn();
    render(<SelectMenu value="x" options={[{ value: 'a', label: 'Alpha' }, { value: 'b', label: 'Beta' }]} onChange={onChange} placeholder="Wählen" label="Art" />);
    expect(screen.getByText('Wählen').className).toContain('app-muted');
    await user.click(screen.getByRole('button', { name: 'Art: Wählen' }));
    await user.click(screen.getByRole('menuitemradio', { name: 'Beta' }));
    expect(onChange).toHaveBeenCalledWith('b');
  });
});

describe('menu placement', () => {
  const bounds = { left: 0, top: 0, right: 1000, bottom: 800, width: 1000, height: 800 };
  it('opens upwards near the bottom edge and to the left near the right edge', () => {
    const p = placeMenu(bounds, 980, 780, 200, 300);
    expect(p.top).toBe(480);
    expect(p.left).toBe(780);
  });
  it('opens a drop-down above its anchor when there is more room above, 4 px clear', () => {
    const anchor = { left: 100, top: 672, right: 200, bottom: 700, width: 100, height: 28 };
    const p = placeMenu(bounds, 100, 704, 200, 300, anchor);
    expect(p.above).toBe(true);
    expect(p.top + 300).toBe(668);
  });
  it('stays below and scrolls when neither side has room', () => {
    const small = { ...bounds, bottom: 300, height: 300 };
    const anchor = { left: 0, top: 120, right: 100, bottom: 150, width: 100, height: 30 };
    const p = placeMenu(small, 0, 154, 200, 400, anchor);
    expect(p.above).toBe(false);
    expect(p.maxHeight).toBe(300 - 8 - 154);
  });
});
