import { beforeEach, describe, expect, it } from 'vitest';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { addOlderMails, applySnapshot, emptyState, isSystemSender, mapMail, personId, workingHoursFromGraph } from './map';
import { pullAll, type PullContext, type Snapshot } from './pull';
import { PROP } from './util';
import { stableId } from '../state/core/ids';
import type { AppState } from '../state/core/records';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';
const DAY = 86400000;

describe('mapping rules', () => {
  it('reads working hours with the days it knows', () => {
    expect(workingHoursFromGraph({ daysOfWeek: ['monday', 'tuesday', 'friday', 'funday'], startTime: '08:00:00.0000000', endTime: '16:30:00.0000000' }))
      .toEqual({ days: [1, 2, 5], start: '08:00', end: '16:30' });
    expect(workingHoursFromGraph({ daysOfWeek: ['monday'], startTime: '17:00:00', endTime: '08:00:00' })).toBeUndefined();
    expect(workingHoursFromGraph({ daysOfWeek: ['funday'], startTime: '08:00:00', endTime: '16:00:00' })).toBeUndefined();
  });

  it.each([
    ['no-reply@x.de', true],
    ['noreply@x.de', true],
    ['MAILER-DAEMON@x.de', true],
    ['teams@x.de', true],
    ['teamsupport@x.de', false],
    ['ben@x.de', false],
  ])('%s is a system sender: %s', (address, system) => {
    expect(isSystemSender(address)).toBe(system);
  });

  it('finds a mail by its DrovantaId once Graph gave it another id, and keeps what the item lacks', () => {
    const state = emptyState();
    const first = mapMail({ id: 'g1', subject: 'A', conversationId: 'c1', isRead: false, from: { emailAddress: { address: ADDRESS } } }, undefined, 'mb1', ADDRESS, 'f1');
    first.id = 'local-1';
    state.mails.push(first);
    state.mailboxes.push({ id: 'mb1', kind: 'personal', name: 'Anna', address: ADDRESS, ownerId: 'me' });
    expect(first.direction).toBe('out');
    const moved = mapMail({ id: 'g2', isRead: true }, first, 'mb1', ADDRESS, 'f1');
    expect(moved).toMatchObject({ id: 'local-1', subject: 'A', read: true, direction: 'out', graph: { id: 'g2' } });
    const props = [{ id: PROP.id, value: 'local-1' }];
    expect(mapMail({ id: 'g2', singleValueExtendedProperties: props, subject: 'A' }, first, 'mb1', ADDRESS, 'f1').item).toBeUndefined();
  });
});

describe('people from the account, the roster and the traffic', () => {
  const me = { id: 'oid-a', displayName: 'Anna Berg', mail: ADDRESS, userPrincipalName: ADDRESS };
  const organization = { displayName: 'Contoso', verifiedDomains: [{ name: 'contoso.example', isDefault: true }] };
  const sender = (address: string, name?: string) => ({ emailAddress: { address, ...(name ? { name } : {}) } });
  const box = (messages: Record<string, unknown>[]) => ({
    kind: 'personal' as const, address: ADDRESS, displayName: 'Anna', folders: [{ id: 'gi', displayName: 'Posteingang', wellKnown: 'inbox' }],
    messages: { gi: { items: messages.map((m, i) => ({ id: `g${i}`, conversationId: `c${i}`, ...m })), removed: [], deltaLink: '', full: true } },
    windowStart: '2000-01-01T00:00:00Z', categories: [],
  });
  const snap = (extra: Partial<Snapshot> = {}): Snapshot => ({ at: '2025-05-05T00:00:00Z', me, organization, mailboxes: [], docs: {}, limited: [], ...extra });

  it('adds colleagues of the own domains from mail and meetings, without system senders or outsiders', () => {
    const state = emptyState();
    state.people.push({ id: 'p-ben', name: 'ben@contoso.example', initials: 'B', email: 'ben@contoso.example', title: '' });
    applySnapshot(state, snap({
      mailboxes: [box([
        { from: sender('no-reply@contoso.example', 'System'), toRecipients: [sender(ADDRESS)] },
        { from: sender('teamsupport@contoso.example'), ccRecipients: [sender('max@outlook.example', 'Max')] },
        { from: sender('ben@contoso.example', 'Ben Krause') },
      ])],
      calendars: [{ events: [{ organizer: sender('cleo@contoso.example', 'Cleo'), attendees: [{ type: 'resource', emailAddress: { address: 'raum@contoso.example' } }] }] }],
    }));
    const emails = state.people.map((p) => p.email).sort();
    expect(emails).toEqual([ADDRESS, 'ben@contoso.example', 'cleo@contoso.example', 'teamsupport@contoso.example']);
    expect(state.people.find((p) => p.id === 'p-ben')).toMatchObject({ name: 'Ben Krause', initials: 'BK' });
  });

  it('takes team roles from a team roster of the setup and gives people their Entra id once known', () => {
    const state = emptyState();
    state.setup = { teamId: 't1' };
    state.people.push({ id: 'p-ben', name: 'Ben', initials: 'B', email: 'ben@contoso.example', title: '', msRoles: ['team-owner'] });
    state.people.push({ id: 'p-old', name: 'Alt', initials: 'A', email: 'alt@contoso.example', title: '', msRoles: ['team-member'] });
    state.projects.push({ id: 'pr1', name: 'Neubau', leadId: 'p-ben' } as never);
    const roster = { format: 1, source: 'team', teamId: 't1', at: '2025-04-04T00:00:00Z', members: [{ aad: 'oid-b', email: 'ben@contoso.example', name: 'Ben Krause', role: 'member' }, { aad: 'oid-a', email: ADDRESS, role: 'owner' }] };
    const result = applySnapshot(state, snap({ roster: { etag: 'e1', roster } }));
    const ben = state.people.find((p) => p.email === 'ben@contoso.example')!;
    expect(ben).toMatchObject({ id: personId('oid-b'), msRoles: ['team-member'], graph: { id: 'oid-b' } });
    expect(state.people.find((p) => p.id === 'p-old')!.msRoles).toEqual([]);
    expect((state.projects[0] as unknown as { leadId: string }).leadId).toBe(personId('oid-b'));
    expect(state.graph).toMatchObject({ roster: { etag: 'e1', source: 'team' }, teamRolesAt: '2025-04-04T00:00:00Z' });
    expect(result.changes.people).toBeGreaterThan(0);
    applySnapshot(state, snap({ roster: { roster: null } }));
    expect(state.graph?.roster).toBeUndefined();
  });
});

describe('applying a pulled snapshot', () => {
  let g: FakeGraph;
  withSyncFake(ADDRESS, (fake) => (g = fake));
  beforeEach(async () => {
    await g.fake.control({ generate: { user: ADDRESS, folder: 'inbox', messages: 40, since: new Date(Date.now() - 20 * DAY).toISOString() } });
    await g.fake.control({ generate: { user: ADDRESS, folder: 'neubau', messages: 6, attachmentsEvery: 2, since: new Date(Date.now() - 10 * DAY).toISOString() } });
  });

  const context: PullContext = { caps: { account: 'work', mail: true, teams: true }, mailWindowDays: 120 };
  const mailsIn = (snap: Snapshot) => snap.mailboxes.reduce((n, b) => n + Object.values(b.messages).reduce((k, d) => k + d.items.length, 0), 0);

  it('holds the seeded mail, and the same snapshot again changes and writes nothing', async () => {
    const snap = await pullAll(g.http, context, createGraphKv(null));
    const state = emptyState();
    const result = applySnapshot(state, snap, { directoryRoles: ['62e90394-69f5-4237-9190-012177145e10'] });
    expect(state.me).toBe(personId('a1b2c3d4-0000-4000-8000-00000000a001'));
    expect(state.people.find((p) => p.id === state.me)).toMatchObject({ name: 'Anna Berg', email: ADDRESS, title: 'Projektleitung', msRoles: ['global-admin'] });
    expect(state.company).toMatchObject({ name: 'Contoso', domain: 'contoso.example' });
    expect(state.mails).toHaveLength(mailsIn(snap));
    expect(state.mailboxes).toEqual([expect.objectContaining({ kind: 'personal', address: ADDRESS, ownerId: state.me })]);
    expect(state.mailFolders.map((f) => f.kind).sort()).toEqual(['archive', 'drafts', 'inbox', 'project', 'projects', 'sent', 'trash']);
    const neubau = state.mailFolders.find((f) => f.name === 'Neubau Nord')!;
    expect(neubau.parentId).toBe(state.mailFolders.find((f) => f.kind === 'projects')!.id);
    expect(state.mails.filter((m) => m.folderId === neubau.id)).toHaveLength(6);
    expect(state.mails.some((m) => m.attachments.length > 0)).toBe(true);
    expect(result.newInbox.length).toBeGreaterThan(0);
    expect(result.changes.mails).toBe(mailsIn(snap));

    const text = JSON.stringify(state);
    const again = applySnapshot(state, snap, { directoryRoles: ['62e90394-69f5-4237-9190-012177145e10'] });
    expect(again.changes).toEqual({});
    expect(again.newInbox).toEqual([]);
    expect(JSON.stringify(state)).toBe(text);
  });

  it('leaves a pending mail as the user has it and removes only mails the listing proves gone', async () => {
    const snap = await pullAll(g.http, context, createGraphKv(null));
    const state = emptyState();
    applySnapshot(state, snap);
    const inbox = state.mailFolders.find((f) => f.kind === 'inbox')!;
    const mine = state.mails.find((m) => m.folderId === inbox.id)!;
    mine.read = !mine.read;
    mine.subject = 'lokal';
    const local = JSON.stringify(mine);
    // An old mail beyond the window and one Graph no longer lists.
    const old = { ...state.mails.find((m) => m.folderId === inbox.id && m !== mine)!, id: 'alt', date: '2000-01-01T00:00:00Z', graph: { id: 'g-alt' } };
    const gone = { ...old, id: 'weg', date: new Date().toISOString(), graph: { id: 'g-weg' } };
    const unlinked = { ...old, id: 'ohne', date: new Date().toISOString(), graph: undefined };
    state.mails.push(old, gone, unlinked);
    const box = snap.mailboxes[0];
    const inboxRead = box.folders.find((f) => f.wellKnown === 'inbox')!;
    expect(box.messages[inboxRead.id].full).toBe(true);
    const result = applySnapshot(state, snap, { pending: new Set([mine.id]) });
    expect(JSON.stringify(state.mails.find((m) => m.id === mine.id))).toBe(local);
    expect(state.mails.map((m) => m.id)).toEqual(expect.arrayContaining(['alt', 'ohne']));
    expect(state.mails.map((m) => m.id)).not.toContain('weg');
    expect(result.changes.mails).toBe(1);

    // A listing of changes only removes what it names.
    const delta = structuredClone(snap);
    const d = delta.mailboxes[0].messages[inboxRead.id];
    Object.assign(d, { full: false, items: [], removed: ['g-alt'] });
    state.mails.push({ ...gone });
    applySnapshot(state, delta);
    expect(state.mails.map((m) => m.id)).toContain('weg');
    expect(state.mails.map((m) => m.id)).not.toContain('alt');
  });

  it('keeps conflict marks and adds older mails once, to the project of their folder', async () => {
    const snap = await pullAll(g.http, context, createGraphKv(null));
    const state = emptyState();
    applySnapshot(state, snap);
    const first = state.mails[0];
    first.graph = { ...first.graph!, conflict: { at: 'x', text: 'y' } };
    applySnapshot(state, snap);
    expect(state.mails[0].graph?.conflict).toEqual({ at: 'x', text: 'y' });

    const folder = state.mailFolders.find((f) => f.name === 'Neubau Nord')!;
    folder.projectId = 'p1';
    const older = [{ id: 'old-1', conversationId: 'conv-old', subject: 'früher', receivedDateTime: '2020-01-01T00:00:00Z', from: { emailAddress: { address: 'ben@contoso.example' } } }];
    expect(addOlderMails(state, folder.mailboxId, folder.id, older)).toBe(1);
    expect(addOlderMails(state, folder.mailboxId, folder.id, older)).toBe(0);
    expect(state.conversations['conv-old']).toBe('p1');
    expect(addOlderMails(state, 'kein', folder.id, older)).toBe(0);
  });
});

describe('mail folders', () => {
  const me = { id: 'oid-a', displayName: 'Anna Berg', mail: ADDRESS };
  const snapWith = (folders: Record<string, unknown>[]): Snapshot => ({
    at: '2025-05-05T00:00:00Z', me, mailboxes: [{ kind: 'personal', address: ADDRESS, displayName: 'Anna', folders: folders as never, messages: {}, windowStart: '2000-01-01T00:00:00Z', categories: [] }],
    docs: {}, limited: [],
  });
  const mbId = () => emptyStateWithBox().mailboxes[0].id;
  const emptyStateWithBox = () => {
    const state = emptyState();
    applySnapshot(state, snapWith([]));
    return state;
  };
  const mailIn = (id: string, folderId: string) => ({ ...mapMail({ id: `g-${id}`, subject: id }, undefined, mbId(), ADDRESS, folderId), id });

  it('merges two state folders of one Outlook folder into the one linked to a project', () => {
    const state = emptyStateWithBox();
    const mb = state.mailboxes[0].id;
    state.mailFolders.push(
      { id: `${mb}:eins`, mailboxId: mb, parentId: null, name: 'A', kind: 'custom', graph: { id: 'gf' } },
      { id: `${mb}:p:pr1`, mailboxId: mb, parentId: null, name: 'A', kind: 'project', projectId: 'pr1', graph: { id: 'gf' } },
      { id: `${mb}:kind`, mailboxId: mb, parentId: `${mb}:eins`, name: 'K', kind: 'custom', graph: { id: 'gk' } },
    );
    state.mails.push(mailIn('m1', `${mb}:eins`));
    state.projects.push({ id: 'pr1', outlookFolderIds: [`${mb}:eins`, `${mb}:p:pr1`] } as never);
    applySnapshot(state, snapWith([{ id: 'gf', displayName: 'A' }, { id: 'gk', displayName: 'K', parentFolderId: 'gf' }]));
    expect(state.mailFolders.filter((f) => f.graph?.id === 'gf').map((f) => f.id)).toEqual([`${mb}:p:pr1`]);
    expect(state.mails[0].folderId).toBe(`${mb}:p:pr1`);
    expect(state.mailFolders.find((f) => f.graph?.id === 'gk')!.parentId).toBe(`${mb}:p:pr1`);
    expect(state.projects[0].outlookFolderIds).toEqual([`${mb}:p:pr1`]);
  });

  it('gives a former project folder its plain id, and its mails follow', () => {
    const state = emptyStateWithBox();
    const mb = state.mailboxes[0].id;
    state.mailFolders.push({ id: `${mb}:p:alt`, mailboxId: mb, parentId: null, name: 'Alt', kind: 'project', graph: { id: 'gf' } });
    state.mails.push(mailIn('m1', `${mb}:p:alt`));
    applySnapshot(state, snapWith([{ id: 'gf', displayName: 'Alt' }]));
    const folder = state.mailFolders.find((f) => f.graph?.id === 'gf')!;
    expect(folder).toMatchObject({ kind: 'custom' });
    expect(folder.id).not.toContain(':p:');
    expect(state.mails[0].folderId).toBe(folder.id);
  });
});

describe('contacts', () => {
  const me = { id: 'oid-a', displayName: 'Anna Berg', mail: ADDRESS };
  const snap = (sources: { mailbox: string; items: unknown[] }[]): Snapshot => ({ at: '2025-05-05T00:00:00Z', me, mailboxes: [], docs: {}, limited: [], contacts: sources });
  const contact = (id: string, extra: Record<string, unknown> = {}) => ({ id, displayName: `Kontakt ${id}`, emailAddresses: [{ address: `${id}@x.de` }], changeKey: 'k1', ...extra });

  it('finds a contact again by its DrovantaId after its Graph id changed, and points project roles at it', () => {
    const state = emptyState();
    applySnapshot(state, snap([{ mailbox: 'me', items: [contact('g1', { singleValueExtendedProperties: [{ id: PROP.id, value: 'c-mine' }], businessAddress: { street: 'Weg 1', postalCode: '12345', city: 'Stadt' } })] }]));
    expect(state.contacts).toEqual([expect.objectContaining({ id: 'c-mine', name: 'Kontakt g1', emails: ['g1@x.de'], address: 'Weg 1, 12345 Stadt', ownerId: state.me, graph: { id: 'g1', etag: 'k1' } })]);
    state.projects.push({ id: 'p1', roles: [{ key: 'bauherr', label: 'Bauherr', contactIds: ['c-mine', stableId('c', 'g2'), 'andere'] }] } as never);
    // Outlook moved the contact: new Graph id, same DrovantaId.
    applySnapshot(state, snap([{ mailbox: 'me', items: [contact('g2', { singleValueExtendedProperties: [{ id: PROP.id, value: 'c-mine' }] })] }]));
    expect(state.contacts.map((c) => [c.id, c.graph?.id])).toEqual([['c-mine', 'g2']]);
    expect(state.contacts[0].address).toBe('Weg 1, 12345 Stadt');
    expect((state.projects[0] as unknown as { roles: { contactIds: string[] }[] }).roles[0].contactIds).toEqual(['c-mine', 'andere']);
    const text = JSON.stringify(state);
    expect(applySnapshot(state, snap([{ mailbox: 'me', items: [contact('g2', { singleValueExtendedProperties: [{ id: PROP.id, value: 'c-mine' }] })] }])).changes).toEqual({});
    expect(JSON.stringify(state)).toBe(text);
  });

  it('removes only contacts of the source that was read, and never pending ones', () => {
    const state = emptyState();
    applySnapshot(state, snap([{ mailbox: 'me', items: [contact('a'), contact('b')] }, { mailbox: 'info@contoso.example', items: [contact('s')] }]));
    expect(state.contacts).toHaveLength(3);
    const b = state.contacts.find((c) => c.graph?.id === 'b')!;
    b.name = 'lokal';
    applySnapshot(state, snap([{ mailbox: 'me', items: [] }]), { pending: new Set([b.id]) });
    expect(state.contacts.map((c) => c.graph?.id).sort()).toEqual(['b', 's']);
    expect(state.contacts.find((c) => c.graph?.id === 'b')!.name).toBe('lokal');
    applySnapshot(state, snap([]));
    expect(state.contacts).toHaveLength(2);
  });
});

describe('the company setup document', () => {
  const me = { id: 'oid-a', displayName: 'Anna Berg', mail: ADDRESS };
  const snap = (json: unknown): Snapshot => ({
    at: '2025-05-05T00:00:00Z', me, mailboxes: [], limited: [], setupAnchor: 'd1/i1',
    docs: { setup: { item: { id: 'it1', eTag: '"e1"', lastModifiedBy: { user: { displayName: 'Ben Krause' } }, parentReference: { driveId: 'd1' } }, json } },
  });

  it('applies a setup of a known format once and remembers its item', () => {
    const state = emptyState();
    const doc = { format: 1, setup: { currency: 'CHF', projectDepth: 1 } };
    expect(applySnapshot(state, snap(doc)).changes.setup).toBe(1);
    expect(state.setup).toMatchObject({ currency: 'CHF', projectDepth: 1 });
    expect(state.graph?.docs?.setup).toEqual({ id: 'it1', etag: '"e1"', extra: { driveId: 'd1', anchor: 'd1/i1' } });
    expect(applySnapshot(state, snap(doc)).changes).toEqual({});
    expect(applySnapshot(state, snap({ format: 1, setup: { currency: 'EUR' } }), { pending: new Set(['setup']) }).changes.setup).toBeUndefined();
    expect(state.setup?.currency).toBe('CHF');
  });

  it('does not apply a setup of a newer format and raises one notice naming who saved it', () => {
    const state = emptyState();
    const result = applySnapshot(state, snap({ format: 2, setup: { currency: 'USD' } }));
    expect(result.changes.setup).toBeUndefined();
    // The defaults of a missing setup, never the newer document's values.
    expect(state.setup?.currency).not.toBe('USD');
    expect(state.graph?.notices).toEqual([expect.objectContaining({ kind: 'newer', items: [expect.any(String)], by: 'Ben Krause' })]);
    applySnapshot(state, snap({ format: 2, setup: { currency: 'USD' } }));
    expect(state.graph?.notices).toHaveLength(1);
  });

  it('names who took the keeping of the setup over from me', () => {
    const state = emptyState();
    applySnapshot(state, snap({ format: 1, setup: { steward: { id: 'x' } } }));
    state.setup = { ...state.setup, steward: { id: state.me, email: ADDRESS, via: 'setup' } };
    const taken = applySnapshot(state, snap({ format: 1, setup: { steward: { id: 'u-ben', email: 'ben@contoso.example', name: 'Ben Krause', via: 'takeover' } } }));
    expect(taken.takenOverBy).toBe('Ben Krause');
    expect(applySnapshot(state, snap({ format: 1, setup: { steward: { id: 'u-cleo', name: 'Cleo', via: 'takeover' } } })).takenOverBy).toBeUndefined();
  });

  it('carries automations as data: an approval the document claims does not count as mine', () => {
    const state = emptyState();
    applySnapshot(state, snap({ format: 1, setup: { automations: [{ id: 'a1', script: 'x', approved: { by: 'u-anna', fingerprint: 'f1' } }] } }));
    expect(state.setup?.automations).toEqual([{ id: 'a1', script: 'x' }]);
  });
});

describe('unchanged mails', () => {
  const me = { id: 'oid-a', displayName: 'Anna Berg', mail: ADDRESS };
  const snap = (subject: string, changeKey: string): Snapshot => ({
    at: '2025-05-05T00:00:00Z', me, docs: {}, limited: [],
    mailboxes: [{ kind: 'personal', address: ADDRESS, displayName: 'Anna', folders: [{ id: 'gi', displayName: 'Posteingang', wellKnown: 'inbox' }], windowStart: '2000-01-01T00:00:00Z', categories: [],
      messages: { gi: { items: [{ id: 'g1', changeKey, conversationId: 'c1', subject, receivedDateTime: '2025-05-01T00:00:00Z' }], removed: [], deltaLink: '', full: true } } } as never],
  });

  it('skips a mail whose change key is the stored one, but maps it in full again when its last local change could not be written', () => {
    const state = emptyState();
    applySnapshot(state, snap('Graph', 'k1'));
    const mail = state.mails[0];
    mail.subject = 'lokal';
    expect(applySnapshot(state, snap('Graph', 'k1')).changes.mails).toBeUndefined();
    mail.graph = { ...mail.graph!, conflict: { at: 'x', text: 'nicht geschrieben' } };
    applySnapshot(state, snap('Graph', 'k1'));
    expect(mail.subject).toBe('Graph');
    expect(mail.graph?.conflict).toEqual({ at: 'x', text: 'nicht geschrieben' });
    applySnapshot(state, snap('Neu', 'k2'));
    expect(mail.subject).toBe('Neu');
  });
});

describe('a mail listing read again', () => {
  const me = { id: 'oid-a', displayName: 'Anna Berg', mail: ADDRESS };
  type Item = { id: string; changeKey: string; conversationId: string; subject: string; receivedDateTime: string; parentFolderId?: string };
  const item = (i: number): Item => ({ id: `g${i}`, changeKey: `k${i}`, conversationId: `c${i}`, subject: `Mail ${i}`, receivedDateTime: `2025-05-${String(1 + (i % 28)).padStart(2, '0')}T00:00:00Z` });
  const listing = (inbox: Item[], other: Item[], removed: string[] = []): Snapshot => ({
    at: '2025-06-01T00:00:00Z', me, docs: {}, limited: [],
    mailboxes: [{ kind: 'personal', address: ADDRESS, displayName: 'Anna', windowStart: '2000-01-01T00:00:00Z', categories: [],
      folders: [{ id: 'gi', displayName: 'Posteingang', wellKnown: 'inbox' }, { id: 'ga', displayName: 'Ablage' }],
      messages: { gi: { items: inbox, removed, deltaLink: '', full: true }, ga: { items: other, removed: [], deltaLink: '', full: true } } } as never],
  });
  const inbox = Array.from({ length: 8 }, (_, i) => item(i));
  const other = Array.from({ length: 4 }, (_, i) => item(8 + i));
  const byGraphId = (state: AppState) => Object.fromEntries(state.mails.map((m) => [m.graph?.id, m]));

  it.each<[string, Item[], Item[], string[], number]>([
    ['nothing changed', inbox, other, [], 0],
    ['the listings in another order', [...inbox].reverse(), [...other].reverse(), [], 0],
    ['one mail in the middle changed', inbox.map((m, i) => (i === 4 ? { ...m, changeKey: 'neu', subject: 'Geändert' } : m)), other, [], 1],
    ['a new mail in the middle', [...inbox.slice(0, 3), item(20), ...inbox.slice(3)], other, [], 1],
    ['one mail gone from a full listing', inbox.filter((_, i) => i !== 2), other, [], 1],
    ['one mail named removed', inbox.filter((_, i) => i !== 6), other, ['g6'], 1],
    ['one mail moved to the other folder', inbox.filter((_, i) => i !== 5), [...other, { ...inbox[5], changeKey: 'verschoben' }], [], 1],
    // Listed in the inbox, but Graph places it in the other folder, whose full listing lacks it.
    ['one mail listed in one folder and placed in the other', inbox.map((m, i) => (i === 3 ? { ...m, changeKey: 'neu', parentFolderId: 'ga' } : m)), other, [], 2],
  ])('with %s maps what a first read of it maps, and writes only what differs', (_, nextInbox, nextOther, removed, written) => {
    const state = emptyState();
    applySnapshot(state, listing(inbox, other));
    const before = byGraphId(state);
    const keyBefore = Object.fromEntries(state.mails.map((m) => [m.graph?.id, m.graph?.etag]));
    const snap = listing(nextInbox, nextOther, removed);
    expect(applySnapshot(state, snap).changes.mails ?? 0).toBe(written);
    const fresh = emptyState();
    applySnapshot(fresh, snap);
    const now = byGraphId(state);
    expect(now).toEqual(byGraphId(fresh));
    // The mails Graph did not change are the same records, untouched.
    for (const m of [...nextInbox, ...nextOther]) if (keyBefore[m.id] === m.changeKey) expect(now[m.id]).toBe(before[m.id]);
  });
});
