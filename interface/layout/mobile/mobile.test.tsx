// @vitest-environment jsdom
import '../../kit/testing/dom';
import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { SelectionBar } from './SelectionBar';
import { CONVERSATION_DRAG_TYPE, dragKind, draggedConversationIds, FILES_DRAG_TYPE, useDropTargets } from './dropTargets';

describe('the selection bar', () => {
  it('shows at most five actions, hands the pressed button to run, and closes', () => {
    const runs: string[] = [];
    const onClose = vi.fn();
    const actions = ['Teilen', 'Verschieben', 'Kopieren', 'Umbenennen', 'Löschen', 'Archivieren', 'Drucken'].map((label, i) => ({
      label,
      icon: <span />,
      danger: label === 'Löschen',
      disabled: i === 3,
      run: (button: HTMLButtonElement) => runs.push(button.textContent ?? ''),
    }));
    render(<SelectionBar title="3 ausgewählt" closeLabel="Auswahl beenden" onClose={onClose} toggleAll={{ label: 'Alle auswählen', run: () => {} }} actions={actions} />);
    const bar = screen.getAllByRole('toolbar', { name: '3 ausgewählt' })[1];
    const buttons = bar.querySelectorAll('button');
    expect([...buttons].map((b) => b.textContent)).toEqual(['Teilen', 'Verschieben', 'Kopieren', 'Umbenennen', 'Löschen']);
    expect(buttons[3].disabled).toBe(true);
    expect(buttons[4].className).toContain('is-danger');
    fireEvent.click(buttons[1]);
    expect(runs).toEqual(['Verschieben']);
    fireEvent.click(screen.getByRole('button', { name: 'Auswahl beenden' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

const data = (types: string[], values: Record<string, string> = {}) => ({ types, getData: (t: string) => values[t] ?? '', dropEffect: 'none' });

describe('native drop targets', () => {
  it.each([
    [[CONVERSATION_DRAG_TYPE, 'text/plain'], 'mail'],
    [[FILES_DRAG_TYPE, 'Files'], 'files'],
    [['Files'], 'os'],
    [['text/uri-list'], null],
  ])('types %j are a %s drag', (types, kind) => {
    expect(dragKind(data(types))).toBe(kind);
  });

  it('reads the conversation ids line by line', () => {
    expect(draggedConversationIds(data([CONVERSATION_DRAG_TYPE], { [CONVERSATION_DRAG_TYPE]: 'c1\n\n c2 \n' }))).toEqual(['c1', 'c2']);
  });

  it('keeps a target lit while the pointer crosses its children, drops only accepted kinds, and flashes after a confirm', () => {
    vi.useFakeTimers();
    const onDrop = vi.fn();
    function Target() {
      const t = useDropTargets();
      return (
        <div data-testid="t" data-over={t.over ?? ''} data-flash={t.flash ?? ''} {...t.bind('p1', { accepts: (k) => k === 'mail', onDrop: (_e, k) => (onDrop(k), t.confirm('p1')) })}>
          <span data-testid="child">x</span>
        </div>
      );
    }
    render(<Target />);
    const el = screen.getByTestId('t');
    const child = screen.getByTestId('child');
    const mail = data([CONVERSATION_DRAG_TYPE]);
    fireEvent.dragEnter(el, { dataTransfer: mail });
    fireEvent.dragEnter(child, { dataTransfer: mail });
    fireEvent.dragLeave(el, { dataTransfer: mail });
    expect(el.dataset.over).toBe('p1');
    fireEvent.dragLeave(child, { dataTransfer: mail });
    expect(el.dataset.over).toBe('');
    fireEvent.dragEnter(el, { dataTransfer: data(['Files']) });
    expect(el.dataset.over).toBe('');
    fireEvent.drop(el, { dataTransfer: data(['Files']) });
    expect(onDrop).not.toHaveBeenCalled();
    fireEvent.drop(el, { dataTransfer: mail });
    expect(onDrop).toHaveBeenCalledWith('mail');
    expect(el.dataset.flash).toBe('p1');
    act(() => void vi.advanceTimersByTime(900));
    expect(el.dataset.flash).toBe('');
    vi.useRealTimers();
  });
});
