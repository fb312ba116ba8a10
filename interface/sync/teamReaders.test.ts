import { describe, expect, it } from 'vitest';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { pullAll, type PullContext } from './pull';
import { readChats, registerTeamReaders, type ChannelRead } from './teamReaders';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';

let g: FakeGraph;
withSyncFake(ADDRESS, (fake) => (g = fake), registerTeamReaders);

const context = (channelMessages: boolean): PullContext => ({ caps: { account: 'work', teams: true, channelMessages }, mailWindowDays: 120 });

describe('the Teams readers', () => {
  it('reads channels with the primary one marked and their messages', async () => {
    const snap = await pullAll(g.http, context(true), createGraphKv(null));
    const channels = snap.channels as ChannelRead[];
    expect(channels.map((c) => [c.displayName, c.primary, c.messages?.length])).toEqual([['General', true, 0], ['Neubau Nord', false, 3]]);
    expect(snap.channelTeams).toEqual(['team-1']);
    expect(snap.limited.filter((n) => n.startsWith('channel'))).toEqual([]);
  });

  it('names channel messages as limited without the permission, and when Graph refuses them', async () => {
    const without = await pullAll(g.http, context(false), createGraphKv(null));
    expect(without.limited).toContain('channelMessages');
    expect((without.channels as ChannelRead[]).every((c) => c.messages === undefined)).toBe(true);
    await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/teams/team-1/channels/*', status: 403, count: null }] });
    const refused = await pullAll(g.http, context(true), createGraphKv(null));
    expect(refused.limited.filter((n) => n.startsWith('channel'))).toEqual(['channelMessages']);
    expect((refused.channels as ChannelRead[]).map((c) => c.displayName)).toEqual(['General', 'Neubau Nord']);
  });

  it('lists at most 300 chats and gives messages and pins to the 50 most recently updated', async () => {
    await g.fake.control({ addChats: { members: [ADDRESS, 'ben@contoso.example'], count: 305, messages: 2, pinned: 1 } });
    const chats = await readChats(g.http);
    expect(chats).toHaveLength(300);
    const withMessages = chats.filter((c) => c.messages);
    expect(withMessages).toHaveLength(50);
    const newest = [...chats].sort((a, b) => String(b.lastUpdatedDateTime).localeCompare(String(a.lastUpdatedDateTime))).slice(0, 50);
    expect(new Set(withMessages)).toEqual(new Set(newest));
    expect(withMessages[0]).toMatchObject({ messages: [{}, {}], pinned: [{ message: {} }] });
    expect(chats[0].members).toHaveLength(2);
  });

  it('reads the members of the picked team for the mapper', async () => {
    const snap = await pullAll(g.http, { ...context(false), caps: { account: 'work', teams: true, teamMembers: true }, teamId: 'team-1' }, createGraphKv(null));
    expect(snap.members).toEqual([expect.objectContaining({ email: ADDRESS, roles: ['owner'] }), expect.objectContaining({ email: 'ben@contoso.example', roles: [] })]);
  });
});
