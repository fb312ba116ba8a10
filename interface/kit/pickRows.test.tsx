// @vitest-environment jsdom
import './testing/dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { AppState } from '../state/core/records';
import { baseTree, project } from '../state/domain/shared/testTree';
import { bindKitStore } from './storeLink';
import { devicePrefs } from '../shell/prefs';
import type { ProjectRequest } from './projectRequest';
import ProjectPickDialog, { pickRows, type PickRow } from './ProjectPickDialog';

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('a', 'Anbau', { number: '24-001' }), project('b', 'Bahnhof', { number: '24-002' }), project('c', 'Cafe', { number: '24-003' }), project('d', 'Dach', { number: '24-004', archived: true })];
  return s;
}

const shape = (rows: PickRow[]) => rows.map((r) => (r.kind === 'head' ? `# ${r.label}` : r.kind === 'project' ? r.project.id + (r.why ? ' (why)' : '') : `+ ${r.which}`));
const request = (extra: Partial<ProjectRequest> = {}): ProjectRequest => ({ title: 'Projekt', onPick: () => undefined, ...extra });
const suggest = (id: string) => () => ({ id, why: 'Warum: x' });

describe('picker rows', () => {
  it.each([
    ['the suggestion on top, the clear row, recent without the suggestion, then all', request({ suggestion: suggest('b'), clear: { label: 'x', run: () => undefined } }), '', ['c', 'b'],
      ['# Vorschlag', 'b (why)', '+ clear', '# Zuletzt verwendet', 'c', '# Alle Projekte', 'a', 'b', 'c']],
    ['no suggestion row when it is the current project', request({ suggestion: suggest('b'), current: 'b' }), '', [], ['a', 'b', 'c']],
    ['searching shows only ranked hits and the create row', request({ suggestion: suggest('b'), create: { label: 'neu', run: () => undefined } }), 'bahn', ['c'], ['b', '+ create']],
    ['archived and excluded projects stay out', request({ exclude: ['a'] }), '', ['d', 'a'], ['b', 'c']],
  ])('%s', (_name, req, query, recent, expected) => {
    expect(shape(pickRows(tree(), req, query, recent))).toEqual(expected);
  });
});

describe('picker dialog', () => {
  afterEach(() => cleanup());

  it('starts on the first project row, skips heads with the arrows, picks with Enter and records the use', async () => {
    const state = tree();
    bindKitStore({ getState: () => state, subscribe: () => () => undefined, mutate: () => undefined, undoThis: () => () => undefined });
    devicePrefs().set('recent.projects', ['c']);
    const onPick = vi.fn();
    const onClose = vi.fn();
    render(<ProjectPickDialog request={request({ suggestion: suggest('b'), onPick })} onClose={onClose} />);
    const user = userEvent.setup();
    const options = () => screen.getAllByRole('option');
    expect(options()[0].getAttribute('aria-selected')).toBe('true');
    expect(options()[0].textContent).toContain('Warum: x');
    await user.keyboard('{ArrowDown}');
    // over the "recent" head to the recent project c
    expect(options()[1].getAttribute('aria-selected')).toBe('true');
    expect(options()[1].getAttribute('data-project')).toBe('c');
    await act(async () => user.keyboard('{Enter}'));
    expect(onPick).toHaveBeenCalledWith('c');
    expect(onClose).toHaveBeenCalled();
    expect(devicePrefs().get('recent.projects')).toEqual(['c']);
    cleanup();
    render(<ProjectPickDialog request={request({ onPick })} onClose={onClose} />);
    await user.keyboard('zzz');
    expect(screen.getByText('Kein Projekt gefunden')).toBeTruthy();
  });
});
