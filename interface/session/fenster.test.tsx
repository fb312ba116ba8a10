// @vitest-environment jsdom
import '../kit/testing/dom';
import { expect, it } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useMenu } from '../kit/menu';
import { canOpenWindows } from '../shell/navigation';
import type { ShellBridge } from '../shell/hostShell';
import { desktopPlaceholder, setPlatform } from '../state/platform/platform';
import { pageLeader } from './fenster';

// A row whose menu decides on its own-window entry as the sidebar's menus do, when it is drawn.
function Row() {
  const menu = useMenu();
  const entries = () => [canOpenWindows() && { label: 'Open in new window', onSelect: () => {} }, { label: 'Properties', onSelect: () => {} }];
  return (
    <>
      <div role="row" onContextMenu={(e) => menu.openAt(e, entries)}>
        Projekt
      </div>
      {menu.element}
    </>
  );
}

it('a menu opened before the window protocol is up shows "open in new window" once it is', () => {
  const bridge: ShellBridge = {
    label: 'main',
    invoke: async () => null,
    listen: () => () => {},
    answer: () => () => {},
    emit: async () => null,
    emitTo: async () => null,
  };
  (globalThis as { __drovantaShell?: ShellBridge }).__drovantaShell = bridge;
  setPlatform(desktopPlaceholder());
  render(<Row />);
  fireEvent.contextMenu(screen.getByText('Projekt'), { clientX: 20, clientY: 10, button: 2 });
  const items = () => screen.getAllByRole('menuitem').map((e) => e.textContent);
  expect(items()).toEqual(['Properties']);
  act(() => void pageLeader());
  expect(items()).toEqual(['Open in new window', 'Properties']);
});
