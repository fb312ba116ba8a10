import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppState } from '../state/core/records';
import { baseTree } from '../state/domain/shared/testTree';
import { automationMenuEntry, loadAutomationEntries, setAutomationEntries, type AutomationEntryOf } from './automationEntry';

const state: AppState = baseTree();
const entryOf: AutomationEntryOf = (_s, kind, id) => (kind === 'project' ? { label: `run on ${id}`, onSelect: () => undefined } : null);

afterEach(() => setAutomationEntries(null));

describe('the automation entry of an item', () => {
  it('is absent until the module has loaded, then asks it for each item', async () => {
    expect(automationMenuEntry(state, 'project', 'p1')).toBeNull();
    const load = vi.fn(async () => entryOf);
    setAutomationEntries(load);
    // The first ask starts the load and shows nothing yet; asking again does not load twice.
    expect(automationMenuEntry(state, 'project', 'p1')).toBeNull();
    expect(automationMenuEntry(state, 'project', 'p1')).toBeNull();
    await loadAutomationEntries();
    expect(load).toHaveBeenCalledTimes(1);
    expect(automationMenuEntry(state, 'project', 'p1')).toMatchObject({ label: 'run on p1' });
    expect(automationMenuEntry(state, 'mail', 'm1')).toBeNull();
  });

  it('tries a failed load again on the next ask', async () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const load = vi.fn<() => Promise<AutomationEntryOf>>().mockRejectedValueOnce(new Error('offline')).mockResolvedValue(entryOf);
    setAutomationEntries(load);
    expect(automationMenuEntry(state, 'project', 'p1')).toBeNull();
    await loadAutomationEntries();
    expect(automationMenuEntry(state, 'project', 'p1')).toBeNull();
    await loadAutomationEntries();
    expect(load).toHaveBeenCalledTimes(2);
    expect(automationMenuEntry(state, 'project', 'p1')).toMatchObject({ label: 'run on p1' });
    quiet.mockRestore();
  });
});
