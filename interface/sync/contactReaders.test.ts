import { beforeEach, describe, expect, it } from 'vitest';
import { recentLog } from '../shell/applog';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { pullAll } from './pull';
import { readContacts, registerContactReaders } from './contactReaders';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';

let g: FakeGraph;
withSyncFake(ADDRESS, (fake) => (g = fake), registerContactReaders);
beforeEach(async () => {
  for (const [folder, name] of [['', 'Haupt'], ['A', 'Eins'], ['A/B', 'Zwei'], ['A/B/C/D', 'Vier'], ['A/B/C/D/E', 'Fünf']]) {
    await g.fake.control({ addContact: { user: ADDRESS, folder, displayName: name, email: `${name.toLowerCase()}@x.de` } });
  }
  for (let i = 0; i < 12; i++) await g.fake.control({ addContact: { user: ADDRESS, displayName: `Viele ${i}` } });
});

const names = (items: unknown[]) => items.map((c) => (c as { displayName: string }).displayName).filter((n) => !n.startsWith('Viele'));

describe('the contact reader', () => {
  it('reads the main folder page by page and contact folders four levels deep', async () => {
    const snap = await pullAll(g.http, { caps: { account: 'work', contacts: true }, mailWindowDays: 120 }, createGraphKv(null));
    const mine = snap.contacts!.find((c) => c.mailbox === 'me')!.items as unknown[];
    expect(mine).toHaveLength(16);
    expect(names(mine)).toEqual(['Haupt', 'Eins', 'Zwei', 'Vier']);
  });

  it('keeps what was read when the folder walk fails, and says so', async () => {
    await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/me/contactFolders', status: 503, count: null }] });
    const before = recentLog().length;
    expect(names(await readContacts(g.http, '/me'))).toEqual(['Haupt']);
    expect(recentLog().slice(before).some((l) => l.includes('Kontaktordner nicht gelesen: HTTP 503'))).toBe(true);
  });
});
