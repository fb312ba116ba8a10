// Who else sees my own project base, read from the folder's permissions: answers of another shape
// than Graph's, shortcuts among the folders, and huge lists must neither stop the round nor name
// anyone who was not granted the folder.
import { describe, expect, it } from 'vitest';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { createGraphKv } from './kv';
import { applySnapshot, emptyState } from './map';
import { registerSyncMessages } from './messages';
import { registerProjectReaders, type ProjectsDriveRead } from './projectReaders';
import { pullAll, type PullContext, type Snapshot } from './pull';
import { graphGet } from './util';
import { baseShares } from '../state/domain/projects/projectBases';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';
const BASE = { id: 'pb-eigen', storage: { kind: 'onedrive', path: 'Eigene Projekte' } as never };
const context: PullContext = {
  caps: { account: 'work', mail: false, teams: false, teamMembers: false, calendar: false, contacts: false, tasks: false, chats: false, onenote: false, onedrive: true, channelMessages: false },
  personalBases: [BASE],
} as never;

let g: FakeGraph;
withSyncFake(ADDRESS, (fake) => (g = fake), registerProjectReaders);
const put = (path: string, content: unknown) => g.fake.control({ putFile: { user: ADDRESS, path, content } });

async function baseFolder(): Promise<{ drive: string; folder: string }> {
  const drive = (await graphGet<{ id: string }>(g.http, '/me/drive?$select=id')).id;
  const folder = (await graphGet<{ id: string }>(g.http, `/drives/${drive}/root:/Eigene%20Projekte?$select=id`)).id;
  return { drive, folder };
}

/** One round with the base's permissions answered by `body`; the base's read and the state it gives. */
async function roundWithPermissions(body: unknown) {
  await put('Eigene Projekte/Alpha/a.txt', 'a');
  const { drive, folder } = await baseFolder();
  await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/drives/${drive}/items/${folder}/permissions`, status: 200, body, count: null }] });
  const snap = await pullAll(g.http, context, createGraphKv(null));
  const read = (snap.personalDrives as Record<string, ProjectsDriveRead & { sharedWith?: unknown }> | undefined)?.[BASE.id];
  return { read, state: mapped(snap) };
}

/** The state a snapshot gives when I am signed in as the account it was read for, with my base in my settings. */
function mapped(snap: Snapshot) {
  const state = emptyState();
  applySnapshot(state, { ...snap, personalDrives: undefined });
  state.personalSetup = { [state.me]: { projectFolders: [{ id: BASE.id, name: 'Eigene', storage: BASE.storage }] } };
  applySnapshot(state, snap);
  return state;
}

const user = (displayName: unknown, email: unknown, roles: unknown = ['write']) => ({ roles, grantedToV2: { user: { displayName, email } } });

describe('who else sees my project base, from answers of any shape', () => {
  it.each([
    // what the permissions answer holds, who the base is shared with (undefined: not readable)
    ['no body', null, undefined],
    ['a text', 'everyone', undefined],
    ['no list', { value: { roles: ['write'], link: { scope: 'anonymous' } } }, undefined],
    ['a text for the list', { value: 'anonymous' }, undefined],
    ['entries of other shapes', { value: [null, 7, 'link:anonymous', [], { roles: 'owner' }, { link: 'anonymous' }, { link: { scope: ['anonymous'] } }, { grantedToV2: 'Ben' }, { grantedToV2: { user: null } }] }, []],
    ['names that are no text', { value: [user({ first: 'Ben' }, 42), user(['Cleo'], null), user(null, 'dora@contoso.example')] }, ['dora@contoso.example']],
    ['me in another case, and an owner', { value: [user('Anna Berg', 'ANNA@Contoso.Example'), user('Eve', 'eve@contoso.example', ['owner'])] }, []],
    ['an unknown link scope', { value: [{ roles: ['read'], link: { scope: 'users' } }, { roles: ['read'], link: { scope: 'organization' } }] }, ['link:organization']],
  ])('%s', async (_what, body, shared) => {
    const { read, state } = await roundWithPermissions(body);
    // The base's folders are read whatever its sharing answer holds.
    expect(read?.folders.map((f) => f.name)).toEqual(['Alpha']);
    expect(read?.sharedWith).toEqual(shared);
    expect(state.projects.filter((p) => p.baseId === BASE.id).map((p) => p.name)).toEqual(['Alpha']);
    expect(baseShares(state, BASE.id)).toEqual(shared ?? []);
  });

  it('a huge list of grants gives each one once, in the order they came', async () => {
    const value = Array.from({ length: 20000 }, (_, i) => (i % 1000 === 999 ? { roles: ['read'], link: { scope: 'anonymous' } } : user(`Kollege ${i % 3}`, `k${i % 3}@contoso.example`)));
    const { read } = await roundWithPermissions({ value });
    expect(read?.sharedWith).toEqual(['Kollege 0', 'Kollege 1', 'Kollege 2', 'link:anonymous']);
  });
});

describe('shortcuts among the folders of my project base', () => {
  it('a shortcut pointing nowhere, or an entry without a name, neither stops the round nor becomes a project', async () => {
    await put('Eigene Projekte/Alpha/a.txt', 'a');
    const { drive, folder } = await baseFolder();
    const real = await graphGet<{ value: { id: string; name: string; folder?: unknown }[] }>(g.http, `/drives/${drive}/items/${folder}/children`);
    const children = [
      ...real.value,
      // A shortcut to a folder in a drive that does not exist, as Graph lists one: no folder facet.
      { id: 'sc-gone', name: 'Verknüpfung', remoteItem: { id: 'nowhere', folder: { childCount: 3 }, parentReference: { driveId: 'no-such-drive' } } },
      { id: 'sc-empty', name: 'Leer', remoteItem: {} },
      { id: 'no-name', folder: {} },
      { id: 'odd-name', name: 42, folder: {} },
    ];
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/drives/${drive}/items/${folder}/children`, status: 200, body: { value: children }, count: null }] });
    const snap: Snapshot = await pullAll(g.http, context, createGraphKv(null));
    const read = (snap.personalDrives as Record<string, ProjectsDriveRead> | undefined)?.[BASE.id];
    expect(read?.folders.map((f) => f.id)).toContain(real.value.find((x) => x.name === 'Alpha')!.id);
    expect(read?.folders.map((f) => f.id)).not.toContain('sc-gone');
    expect(read?.folders.map((f) => f.id)).not.toContain('sc-empty');
    const state = mapped(snap);
    const names = state.projects.filter((p) => p.baseId === BASE.id).map((p) => p.name);
    expect(names).toContain('Alpha');
    expect(names).not.toContain('Verknüpfung');
    expect(names).not.toContain('Leer');
  });
});

describe('the sharing a snapshot carries', () => {
  it.each([
    ['a text', 'everyone', undefined],
    ['names among other things', ['Ben Krause', 7, { name: 'x' }, '', 'link:organization'], ['Ben Krause', 'link:organization']],
  ])('%s: only names are kept', async (_what, sharedWith, kept) => {
    await put('Eigene Projekte/Alpha/a.txt', 'a');
    const snap = await pullAll(g.http, context, createGraphKv(null));
    const read = (snap.personalDrives as Record<string, ProjectsDriveRead>)[BASE.id];
    const state = mapped({ ...snap, personalDrives: { [BASE.id]: { ...read, sharedWith } } });
    expect(state.graph?.baseShares?.[BASE.id]).toEqual(kept);
  });
});
