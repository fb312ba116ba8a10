import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../shell/lang';
import type { AppState } from '../state/core/records';
import type { AuthAccount, GraphAuth } from './auth';
import { capabilitiesOf, registerSyncParts, startGraphSync, type GraphSyncEngine } from './graphSync';
import { createGraphKv } from './kv';
import { emptyState } from './map';
import { registerSyncMessages } from './messages';
import { recentLog } from './outside';
import { FULL_SEED, withSyncFake, type FakeGraph, type FakeLogEntry } from './testing/fakeGraph';
import { memStore } from './testing/memStore';

registerSyncMessages();

const ANNA: AuthAccount = { tenantId: '7f4c3b2a-1d9e-4c8b-a6f5-0e1d2c3b4a59', userId: 'a1b2c3d4-0000-4000-8000-00000000a001', name: 'Anna Berg', email: 'anna@contoso.example', scopes: [] };
const WORK = capabilitiesOf({ tenantId: ANNA.tenantId, scopes: ['Mail.ReadWrite', 'Calendars.ReadWrite', 'Contacts.ReadWrite', 'Files.ReadWrite.All', 'Sites.ReadWrite.All', 'Tasks.ReadWrite', 'Team.ReadBasic.All', 'Chat.ReadWrite', 'TeamMember.Read.All'] });

const auth = { kind: 'mock', getConfig: async () => ({}), account: async () => ANNA, token: async () => 'token', login: async () => ANNA, logout: async () => {}, refreshScopes: async () => ANNA } as unknown as GraphAuth;
const WRITES = new Set(['PUT', 'PATCH', 'DELETE']);
// A batch and Microsoft Search are reads sent as POST.
const isWrite = (e: FakeLogEntry) => e.path.startsWith('/v1.0') && (WRITES.has(e.method) || (e.method === 'POST' && !e.path.includes('$batch') && !e.path.endsWith('/search/query')));

describe('the first round over a whole company', () => {
  let g: FakeGraph;
  withSyncFake('anna@contoso.example', (x) => (g = x), registerSyncParts, FULL_SEED);
  beforeAll(() => setLanguage('en'));
  const engines: GraphSyncEngine[] = [];
  afterEach(() => {
    for (const e of engines.splice(0)) e.stop();
  });

  it('pulls the tenant, logs its counts, writes only the staff roster, the join mark and this device’s record, and a second round reads mail by its delta links only', async () => {
    const before = recentLog().length;
    const store = memStore(emptyState());
    const kv = createGraphKv(null);
    const engine = startGraphSync(store, { auth, kv, http: g.http, capabilities: WORK, manual: true, events: null });
    engines.push(engine);
    await vi.waitFor(() => expect(engine.status().lastSync ?? engine.status().error).toBeTruthy(), { timeout: 20000 });
    expect(engine.status().error).toBeUndefined();
    const s = store.getState();
    expect([s.mails.length, s.events.length, s.people.length, s.projects.length, s.tasks.length, s.contacts.length]).toEqual([200, 20, 2, 5, 12, 10]);
    expect(recentLog().slice(before).some((l) => /erster Abgleich übernommen in \d+ ms \(gesamt \d+ ms\): 200 Mails, 20 Termine, 2 Personen, 5 Projekte, 12 Aufgaben, 10 Kontakte/.test(l))).toBe(true);
    // The writes of a first round are the steward's staff roster beside the setup, my join mark
    // and this device's record in the people file.
    expect((await g.fake.log()).filter(isWrite).map((e) => `${e.method} ${e.path}`)).toEqual([
      'PUT /v1.0/drives/D-projekte-dokumente/items/Y-projekte:/.drovanta/mitarbeiter.json:/content',
      `PUT /v1.0/drives/D-projekte-dokumente/items/Y-projekte:/.drovanta/verbunden/${ANNA.userId}.json:/content?@microsoft.graph.conflictBehavior=fail`,
      'PUT /v1.0/drives/D-projekte-dokumente/items/Y-projekte:/.drovanta/personen.json:/content?@microsoft.graph.conflictBehavior=fail',
    ]);

    const from = (await g.fake.log()).length;
    await engine.syncNow();
    const second = (await g.fake.log()).slice(from);
    // Mail is read by the folders' delta links, no message list is read anew.
    expect(second.filter((e) => /\/messages(\?|$)/.test(e.path) && !/delta/.test(e.path))).toEqual([]);
    // No unchanged document is downloaded again.
    expect(second.filter((e) => e.status === 200 && /\/content$/.test(e.path.split('?')[0])).map((e) => e.path)).toEqual([]);
    expect(second.filter(isWrite)).toEqual([]);
    // The link files agree with the calendar and the mails: no repair waits.
    expect(engine.queue.ops().filter((o) => o.kind === 'eventLink.set' || o.kind === 'mailLink.set')).toEqual([]);
  });

  it('signing in over the sample data starts the account from an empty state', async () => {
    const sample = emptyState();
    sample.projects = [{ id: 'demo-1', name: 'Musterprojekt' } as AppState['projects'][number]];
    const store = memStore(sample, 'demo');
    const engine = startGraphSync(store, { auth, kv: createGraphKv(null), http: g.http, capabilities: WORK, manual: true, events: null });
    engines.push(engine);
    await engine.login();
    await vi.waitFor(() => expect(engine.status().lastSync ?? engine.status().error).toBeTruthy(), { timeout: 20000 });
    expect(store.getMode()).toBe('real');
    expect(store.getState().projects.map((p) => p.name).sort()).toEqual(['Bürohaus West', 'Halle Süd', 'Kita Am Park', 'Neubau Nord', 'Sanierung Altbau']);
  });
});
