import { afterEach, describe, expect, it, vi } from 'vitest';
import { baseTree, project } from '../state/domain/shared/testTree';
import { automationEntry, setManualRunner } from './automationMenu';
import { registerLayoutMessages } from './messages';

registerLayoutMessages();
afterEach(() => setManualRunner(null));

function tree(names: string[]) {
  const s = baseTree();
  s.projects = [project('p1', 'Hafen')];
  s.personalSetup = { u1: { automations: names.map((id) => ({ id, enabled: true, manifest: { name: `Lauf ${id}`, trigger: { manual: 'project' } } })) } };
  return s;
}

describe('the manual automation entry', () => {
  it('shows nothing while no engine can run it', () => {
    expect(automationEntry(tree(['a']), 'project', 'p1')).toBeNull();
  });

  it('names a single automation and runs it on the item', () => {
    const run = vi.fn();
    setManualRunner(run);
    const entry = automationEntry(tree(['a']), 'project', 'p1')!;
    expect(entry.label).toContain('Lauf a');
    entry.onSelect!();
    expect(run).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), { kind: 'project', id: 'p1' });
  });

  it('offers several as sub-entries, and none for an unknown kind or without automations', () => {
    setManualRunner(vi.fn());
    const entry = automationEntry(tree(['a', 'b']), 'project', 'p1')!;
    expect((entry.items ?? []).map((e) => (e && e !== 'divider' ? e.label : ''))).toEqual(['Lauf a', 'Lauf b']);
    expect(automationEntry(tree(['a']), 'task', 'p1')).toBeNull();
    expect(automationEntry(tree([]), 'project', 'p1')).toBeNull();
  });
});
