// @vitest-environment jsdom
import '../../kit/testing/dom';
import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import type { AppState } from '../../state/core/records';
import { createChanges } from '../../state/core/changes';
import { bindKitStore } from '../../kit/storeLink';
import { baseTree, bucket, project, task } from '../../state/domain/shared/testTree';
import { registerItemMessages } from '../dnd/messages';
import { TaskSheet } from './TaskSheet';

registerItemMessages();

function bind(initial: AppState) {
  let state = initial;
  const listeners = new Set<() => void>();
  const changes = createChanges({
    current: () => state,
    replica: () => null,
    commit: (next) => {
      state = next;
      for (const l of [...listeners]) l();
    },
  });
  bindKitStore({
    getState: () => state,
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    mutate: changes.mutate,
    undoThis: changes.undoThis,
  });
  return () => state;
}

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Brücke')];
  s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0), bucket('b2', 'p1', 'In Arbeit', 'active', 1)];
  s.tasks = [task('t1', 'p1', 'b1', 0, { title: 'Aufmaß' })];
  return s;
}

describe('the task sheet', () => {
  it('shows the task with its project and status, lists the statuses and moves the task', () => {
    const state = bind(tree());
    render(<TaskSheet id="t1" onClose={() => {}} />);
    expect(screen.getByText('Brücke · Offen')).toBeTruthy();
    expect(screen.getByText('Verschieben nach')).toBeTruthy();
    expect(screen.getByText('Alle Aktionen')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Erledigt' }).getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(screen.getAllByText('In Arbeit').find((el) => el.classList.contains('dv-asheet-label'))!);
    expect(state().tasks.find((x) => x.id === 't1')?.bucketId).toBe('b2');
  });

  it('opens the due-date page of all actions from its quick button, and shows nothing for a deleted task', () => {
    bind(tree());
    const { unmount } = render(<TaskSheet id="t1" onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Fällig' }));
    expect(screen.getByText('Heute')).toBeTruthy();
    unmount();
    const s = tree();
    s.tasks[0].deleted = true;
    bind(s);
    const { container } = render(<TaskSheet id="t1" onClose={() => {}} />);
    expect(container.textContent).toBe('');
  });
});
