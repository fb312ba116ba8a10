import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import { recentLog } from '../shell/applog';
import { emptyState, type AppState } from '../state/core/records';
import { createGraphKv } from './kv';
import { applySnapshot } from './map';
import { registerSyncMessages } from './messages';
import { pullAll, type PullContext } from './pull';
import { anchorLabel, logPullReads, sessionPicture, startSessionLog } from './sessionLog';
import { SYNC_SEED, withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';

/** Every id-like value of the seed tenant: GUIDs, team and tenant ids. */
function seedIds(): string[] {
  const text = readFileSync(SYNC_SEED, 'utf8');
  const guids = text.match(/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/gi) ?? [];
  return [...new Set([...guids, 'team-1'])];
}

/** A store over a plain tree whose changes the test makes. */
function storeOf(state: AppState) {
  let current = state;
  const listeners: ((p: AppState, n: AppState, s: string) => void)[] = [];
  return {
    getState: () => current,
    onStateChange: (l: (p: AppState, n: AppState, s: string) => void) => (listeners.push(l), () => void 0),
    change(next: AppState, source: string) {
      const previous = current;
      current = next;
      listeners.forEach((l) => l(previous, next, source));
    },
  };
}

describe('session picture', () => {
  it('keys in their order, blanks as "_" and "–" when empty', () => {
    const s = emptyState();
    const pairs = sessionPicture(s, { channel: 'stabil kanal' });
    expect(pairs.slice(0, 4)).toEqual([['version', 'entwicklung'], ['kanal', 'stabil_kanal'], ['mandant', '–'], ['ich', '–']]);
    expect(Object.fromEntries(pairs)).toMatchObject({ einrichtung: 'nicht-gelesen', 'einrichtung.ort': '–', 'modul.tasks': 'an(Standard)', zahl: 'intake(Standard)' });
  });

  it.each([
    ['approot', 'app-ordner'],
    ['team:g1', expect.stringMatching(/^team:#[0-9a-f]{6}$/)],
    ['root:d1', expect.stringMatching(/^bibliothek:#[0-9a-f]{6}$/)],
    ['d1/i1', expect.stringMatching(/^hauptablage:#[0-9a-f]{6}$/)],
  ])('anchor %s is labelled %s', (anchor, want) => {
    expect(anchorLabel(anchor)).toEqual(want);
  });

  it('writes the start picture, then only the changed keys with their trigger 2 s after the last change', () => {
    vi.useFakeTimers();
    try {
      const s = emptyState();
      const store = storeOf(s);
      const log = startSessionLog(store);
      expect(recentLog().at(-2)).toMatch(/\[sitzung\] Start: version=entwicklung kanal=– mandant=– ich=– einrichtung=nicht-gelesen /);
      const next = { ...s, setup: { modules: { chat: false } } };
      store.change(next, 'mutate');
      store.change({ ...next, graph: { available: { tasks: false } } }, 'external');
      vi.advanceTimersByTime(1999);
      expect(recentLog().some((l) => l.includes('geändert (Auslöser'))).toBe(false);
      vi.advanceTimersByTime(1);
      expect(recentLog().find((l) => l.includes('[sitzung] geändert'))).toMatch(/geändert \(Auslöser eigene-bedienung\+abgleich\): modul\.tasks an\(Standard\)→aus\(Lizenz\), modul\.chat an\(Standard\)→aus\(Einrichtung\)/);
      log.stop();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('after a pull', () => {
  let g: FakeGraph;
  withSyncFake(ADDRESS, (fake) => (g = fake));
  const context: PullContext = { caps: { account: 'work', mail: true, teams: true }, mailWindowDays: 120 };

  it('the log has the session lines and no raw id of the tenant', async () => {
    const state = emptyState();
    applySnapshot(state, await pullAll(g.http, context, createGraphKv(null)));
    const log = startSessionLog(storeOf(state), () => ({ tenant: '7f4c3b2a-1d9e-4c8b-a6f5-0e1d2c3b4a59' }));
    logPullReads(null, state);
    log.stop();
    const lines = recentLog();
    expect(lines.some((l) => l.includes('[sitzung] Start: ') && l.includes('team.rolle='))).toBe(true);
    expect(lines.some((l) => l.includes('[aufgaben] in Projekten '))).toBe(true);
    const all = lines.join('\n').toLowerCase();
    const leaked = seedIds().filter((id) => all.includes(id.toLowerCase()));
    expect(leaked).toEqual([]);
  });
});
