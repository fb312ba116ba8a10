import { describe, expect, it } from 'vitest';
import type { AppState } from '../state/core/records';
import { applySnapshot, emptyState } from './map';
import { applySnapshotInSlices, type SliceHost } from './mapSlices';
import type { Snapshot } from './pull';

const ADDRESS = 'anna@contoso.example';
const snapshotOf = (n: number, subject = (i: number) => `Mail ${i}`): Snapshot => ({
  at: '2025-06-01T00:00:00Z', me: { id: 'oid-a', displayName: 'Anna', mail: ADDRESS }, docs: {}, limited: [],
  mailboxes: [{
    kind: 'personal', address: ADDRESS, displayName: 'Anna', folders: [{ id: 'gi', displayName: 'Posteingang', wellKnown: 'inbox' }], windowStart: '2000-01-01T00:00:00Z', categories: [],
    messages: { gi: { items: Array.from({ length: n }, (_, i) => ({ id: `g${i}`, conversationId: `c${i}`, subject: subject(i), receivedDateTime: '2025-05-01T00:00:00Z', from: { emailAddress: { address: 'ben@contoso.example' } } })), removed: [], deltaLink: '', full: true } },
  } as never],
});

/** A store stand-in: committed states are replaced, never changed. */
const hostOf = (initial: AppState) => {
  const host = {
    state: initial,
    commits: 0,
    getState: () => host.state,
    applyExternal: (recipe: (d: AppState) => void) => {
      const next = { ...host.state };
      recipe(next);
      host.state = next;
      host.commits += 1;
    },
  };
  return host as SliceHost & typeof host;
};

describe('applying in slices', () => {
  it('gives the page breaks, commits once, and leaves what the user changed meanwhile as the user has it', async () => {
    const start = emptyState();
    applySnapshot(start, snapshotOf(3000));
    const host = hostOf(start);
    const mine = host.state.mails.find((m) => m.graph?.id === 'g5')!;
    let pauses = 0;
    const result = await applySnapshotInSlices(host, snapshotOf(3000, (i) => `Neu ${i}`), {}, {
      budgetMs: 1,
      pause: async () => {
        // The user edits one mail and deletes another while the run waits.
        if (++pauses === 2) host.state = { ...host.state, mails: host.state.mails.map((m) => (m === mine ? { ...m, subject: 'vom Nutzer' } : m)).filter((m) => m.graph?.id !== 'g6') };
      },
    });
    expect(result.slices).toBeGreaterThan(2);
    expect(host.commits).toBe(1);
    expect(result.changes.mails).toBe(3000);
    const byGraph = (id: string) => host.state.mails.find((m) => m.graph?.id === id);
    expect(byGraph('g5')!.subject).toBe('vom Nutzer');
    expect(byGraph('g6')).toBeUndefined();
    expect(byGraph('g7')!.subject).toBe('Neu 7');
    // The state the run began with was not touched.
    expect(start.mails.find((m) => m.graph?.id === 'g7')!.subject).toBe('Mail 7');
  });

  it('maps the same as a run in one go', async () => {
    const whole = emptyState();
    applySnapshot(whole, snapshotOf(500));
    const host = hostOf(emptyState());
    await applySnapshotInSlices(host, snapshotOf(500), {}, { budgetMs: 0, pause: async () => {} });
    expect(JSON.stringify(host.state.mails)).toBe(JSON.stringify(whole.mails));
    expect(host.state.people).toEqual(whole.people);
  });
});
