import { produce } from 'immer';
import { describe, expect, it } from 'vitest';
import type { AppState } from '../state/core/records';
import { applySnapshot, emptyState } from './map';
import { applySnapshotOnCopy, copyTree, reuseSame } from './mapCopy';
import type { Snapshot } from './pull';

const ADDRESS = 'anna@contoso.example';
const snapshotOf = (subjects: string[], at = '2025-06-01T00:00:00Z'): Snapshot => ({
  at, me: { id: 'oid-a', displayName: 'Anna', mail: ADDRESS }, docs: {}, limited: [],
  mailboxes: [{
    kind: 'personal', address: ADDRESS, displayName: 'Anna', folders: [{ id: 'gi', displayName: 'Posteingang', wellKnown: 'inbox' }], windowStart: '2000-01-01T00:00:00Z', categories: [],
    messages: { gi: { items: subjects.map((subject, i) => ({ id: `g${i}`, conversationId: `c${i}`, subject, isRead: false, receivedDateTime: '2025-05-01T00:00:00Z', from: { emailAddress: { address: 'ben@contoso.example' } } })), removed: [], deltaLink: '', full: true } },
  } as never],
});

/** The state as the store holds it: made by a change of an immutable tree, so frozen throughout. */
const stored = (snapshot: Snapshot): AppState => produce(emptyState(), (d) => void applySnapshot(d as AppState, snapshot));

/** What the store's draft path makes of the same input. */
const onDraft = (state: AppState, snapshot: Snapshot): AppState => produce(state, (d) => void applySnapshot(d as AppState, snapshot));

const laidOver = (state: AppState, set: Partial<AppState>, removed: string[]): AppState => {
  const out = { ...state, ...set } as Record<string, unknown>;
  for (const k of removed) delete out[k];
  return out as unknown as AppState;
};

describe('reusing what kept its value', () => {
  const shared = { x: 1 };
  const cases: { name: string; old: unknown; next: unknown; same: boolean }[] = [
    { name: 'keys in another order', old: { a: 1, b: { c: [1, 2] } }, next: { b: { c: [1, 2] }, a: 1 }, same: true },
    { name: 'an undefined field is an absent one', old: { a: 1 }, next: { a: 1, b: undefined }, same: true },
    { name: 'a field that went', old: { a: 1, b: 2 }, next: { a: 1 }, same: false },
    { name: 'a field that came', old: { a: 1 }, next: { a: 1, b: 2 }, same: false },
    { name: 'a change after an undefined field', old: { a: 1, c: 1 }, next: { a: 1, b: undefined, c: 2 }, same: false },
    { name: 'a deep change', old: { a: { b: { c: 1 } } }, next: { a: { b: { c: 2 } } }, same: false },
    { name: 'records in another order', old: [{ id: 'r1' }, { id: 'r2' }], next: [{ id: 'r2' }, { id: 'r1' }], same: false },
    { name: 'a record changed in the middle', old: [{ id: 'r1' }, { id: 'r2', n: 1 }, { id: 'r3' }], next: [{ id: 'r1' }, { id: 'r2', n: 2 }, { id: 'r3' }], same: false },
    { name: 'plain items by position', old: ['a', 'b'], next: ['a', 'b'], same: true },
    { name: 'a list that grew', old: [1], next: [1, 2], same: false },
    { name: 'null against an object', old: null, next: {}, same: false },
    { name: 'a list against an object', old: [], next: {}, same: false },
    { name: 'the same object', old: shared, next: shared, same: true },
  ];
  it.each(cases)('$name', ({ old, next, same }) => {
    const out = reuseSame(old, next);
    expect(out).toEqual(next);
    expect(out === old).toBe(same);
  });

  it('keeps the untouched parts of a changed record and the records of a reordered list', () => {
    const one = { id: 'r1', graph: { id: 'g1', extra: { a: [1] } }, subject: 'alt' };
    const two = { id: 'r2', graph: { id: 'g2' } };
    const out = reuseSame([one, two], copyTree([two, { ...one, subject: 'neu' }])) as (typeof one)[];
    expect(out[0]).toBe(two);
    expect(out[1]).not.toBe(one);
    expect(out[1].subject).toBe('neu');
    expect(out[1].graph).toBe(one.graph);
  });
});

describe('applying a snapshot on a copy', () => {
  it('maps to the value the draft path maps to, and leaves the state it was given alone', () => {
    const state = stored(snapshotOf(['a', 'b', 'c']));
    const text = JSON.stringify(state);
    const next = snapshotOf(['a', 'B', 'c', 'd'], '2025-06-02T00:00:00Z');
    const { result, set, removed } = applySnapshotOnCopy(state, next);
    expect(JSON.stringify(state)).toBe(text);
    const expected = onDraft(state, next);
    const mine = laidOver(state, set, removed);
    expect(mine).toEqual(expected);
    expect(result.changes.mails).toBe(2);
    // Only the changed mail and the new one are new objects.
    expect(mine.mails.filter((m) => state.mails.includes(m)).map((m) => m.subject)).toEqual(['a', 'c']);
  });

  it('answers only the run’s own marks for a round in which nothing changed', () => {
    const first = snapshotOf(['a', 'b']);
    const state = stored(first);
    const again = applySnapshotOnCopy(state, { ...first, at: '2025-06-01T00:01:00Z' });
    expect(again.result.changes).toEqual({});
    expect(Object.keys(again.set)).toEqual(['graph']);
    expect(again.set.graph!.lastSync).toBe('2025-06-01T00:01:00Z');
    expect(again.removed).toEqual([]);
    const same = applySnapshotOnCopy(state, first);
    expect(same.set).toEqual({});
  });

  it('takes the pending guard as the draft path does', () => {
    const state = stored(snapshotOf(['a', 'b']));
    const mine = state.mails.find((m) => m.graph?.id === 'g1')!;
    const next = snapshotOf(['A', 'B']);
    const { set } = applySnapshotOnCopy(state, next, { pending: new Set([mine.id]) });
    const mails = set.mails!;
    expect(mails.find((m) => m.id === mine.id)).toBe(mine);
    expect(mails.find((m) => m.graph?.id === 'g0')!.subject).toBe('A');
  });
});
