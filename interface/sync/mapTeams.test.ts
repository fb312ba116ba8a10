import { describe, expect, it } from 'vitest';
import { applySnapshot, emptyState } from './map';
import { chatContent } from './mapTeams';
import { mapNotes } from './mapNotes';
import { registerSyncMessages } from './messages';
import type { Snapshot } from './pull';
import type { Run } from './mapRun';
import { t } from './outside';
import { msg } from '../state/domain/shared/domainMessages';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';
const me = { id: 'oid-a', displayName: 'Anna Berg', mail: ADDRESS };
const snap = (extra: Partial<Snapshot>): Snapshot => ({ at: '2025-06-01T00:00:00Z', me, mailboxes: [], docs: {}, limited: [], ...extra });
const text = (content: string, id: string, extra: Record<string, unknown> = {}) => ({ id, messageType: 'message', createdDateTime: '2025-06-01T08:00:00Z', body: { contentType: 'text', content }, ...extra });

describe('chats', () => {
  const meeting = (messages: unknown[]) => ({ id: 'gc-meet', chatType: 'meeting', topic: 'Baubesprechung', members: [], messages });

  it('adds a meeting chat only once somebody wrote in it, and keeps it afterwards', () => {
    const state = emptyState();
    applySnapshot(state, snap({ chats: [meeting([{ id: 's1', messageType: 'systemEventMessage', eventDetail: { '@odata.type': '#microsoft.graph.callStartedEventMessageDetail' } }])] }));
    expect(state.channels).toEqual([]);
    applySnapshot(state, snap({ chats: [meeting([text('Hallo', 'm1')])] }));
    expect(state.channels.map((c) => c.name)).toEqual(['Baubesprechung']);
    applySnapshot(state, snap({ chats: [meeting([])] }));
    expect(state.channels).toHaveLength(1);
  });

  it('names a chat after the other members, takes replies after their message, groups reactions and keeps pins', () => {
    const state = emptyState();
    applySnapshot(state, snap({}));
    state.people.push({ id: 'u-b', name: 'Ben', initials: 'B', email: 'ben@contoso.example', title: '', graph: { id: 'oid-b' } });
    const chat = {
      id: 'gc1', chatType: 'oneOnOne',
      members: [{ userId: 'oid-a', displayName: 'Anna Berg' }, { userId: 'oid-b', displayName: 'Ben' }],
      pinned: [{ id: 'pin1', message: { id: 'm1' } }],
      messages: [
        text('Plan ist fertig', 'm1', {
          from: { user: { id: 'oid-b' } },
          reactions: [{ reactionType: 'like', user: { user: { id: 'oid-a' } } }, { reactionType: 'like', user: { user: { id: 'oid-b' } } }, { reactionType: 'heart', user: { user: { id: 'oid-b' } } }],
          replies: [text('Danke', 'm2', { from: { user: { id: 'oid-a' } } })],
        }),
        { id: 's1', messageType: 'systemEventMessage', createdDateTime: '2025-06-01T09:00:00Z', eventDetail: { '@odata.type': '#microsoft.graph.callEndedEventMessageDetail' } },
        { id: 'x1', messageType: 'unknownFutureMessage' },
        text('weg', 'm3', { deletedDateTime: '2025-06-01T10:00:00Z', attachments: [{ id: 'a', contentType: 'reference', contentUrl: 'https://x.sharepoint.com/a.pdf' }] }),
      ],
    };
    applySnapshot(state, snap({ chats: [chat as never] }));
    const channel = state.channels[0];
    expect(channel).toMatchObject({ kind: 'chat', name: 'Ben', memberIds: [state.me, 'u-b'] });
    const byGraph = (id: string) => state.chat.find((m) => m.graph?.id === id)!;
    expect(byGraph('m1')).toMatchObject({ channelId: channel.id, authorId: 'u-b', text: 'Plan ist fertig', pinned: { by: state.me, at: '2025-06-01T08:00:00Z' } });
    expect(byGraph('m1').reactions).toEqual([{ emoji: '👍', userIds: [state.me, 'u-b'] }, { emoji: '❤️', userIds: ['u-b'] }]);
    expect(byGraph('m2')).toMatchObject({ parentId: byGraph('m1').id, authorId: state.me });
    expect(byGraph('m2').pinned).toBeUndefined();
    expect(byGraph('s1')).toMatchObject({ system: 'callEnded', text: t('teams.callEnded') });
    expect(byGraph('m3')).toMatchObject({ text: '', deleted: '2025-06-01T10:00:00Z' });
    expect(byGraph('m3').attachments).toBeUndefined();
    expect(state.chat.map((m) => m.graph?.id)).not.toContain('x1');
    const before = JSON.stringify(state);
    expect(applySnapshot(state, snap({ chats: [chat as never] })).changes).toEqual({});
    expect(JSON.stringify(state)).toBe(before);
  });

  it('reads hosted images, shared files, meeting and link cards from a message', () => {
    const html = '<p>Siehe <emoji alt="😀"></emoji> <img src="https://graph.microsoft.com/v1.0/chats/19:abc/messages/1/hostedContents/hc1/$value" alt="image">'
      + '<img src="https://graph.microsoft.com/v1.0/chats/19:abc/messages/1/hostedContents/hc1/$value"> https://www.contoso.example/plan</p><attachment id="f1"></attachment>';
    const content = chatContent({ contentType: 'html', content: html }, [
      { id: 'f1', contentType: 'reference', contentUrl: 'https://x.sharepoint.com/sites/a/Plan%20A.pdf', name: null },
      { id: 'q', contentType: 'messageReference' },
      { id: 'c', contentType: 'application/vnd.microsoft.card.hero', content: '{"title":"Freigabe","text":"Bitte prüfen","buttons":[{"title":"Öffnen","value":"https://x.example"},{"title":"Böse","value":"javascript:x"}]}' },
      { id: 'm', contentType: 'application/vnd.microsoft.card.adaptive', content: '{"body":[{"type":"TextBlock","text":"Besprechung"}],"actions":[{"title":"Beitreten","url":"https://teams.microsoft.com/l/meetup-join/19%3ameeting"}]}' },
    ]);
    expect(content.text).toContain('Siehe 😀');
    expect(content.images).toEqual([{ id: 'hc1', path: '/chats/19:abc/messages/1/hostedContents/hc1/$value', alt: 'image' }]);
    expect(content.files).toEqual([{ id: 'f1', name: 'Plan A.pdf', url: 'https://x.sharepoint.com/sites/a/Plan%20A.pdf' }]);
    expect(content.cards).toEqual([
      { kind: 'card', title: 'Freigabe', text: 'Bitte prüfen', actions: [{ title: 'Öffnen', url: 'https://x.example' }] },
      { kind: 'card', title: 'Besprechung', actions: [{ title: 'Beitreten', url: 'https://teams.microsoft.com/l/meetup-join/19%3ameeting' }] },
      { kind: 'meeting', url: 'https://teams.microsoft.com/l/meetup-join/19%3ameeting' },
      { kind: 'link', title: 'contoso.example', text: 'https://www.contoso.example/plan', url: 'https://www.contoso.example/plan' },
    ]);
  });
});

describe('channels', () => {
  const channel = (id: string, teamId: string, extra: Record<string, unknown> = {}) => ({ id, displayName: `Kanal ${id}`, teamId, primary: false, ...extra });

  it('keeps the channels of a team that could not be read this time, and removes those gone from a team that was', () => {
    const state = emptyState();
    state.setup = { teamId: 't1' };
    applySnapshot(state, snap({}));
    state.people.push({ id: 'u-b', name: 'Ben', initials: 'B', email: 'ben@contoso.example', title: '', msRoles: ['team-member'] });
    const joinedTeams = [{ id: 't1' }, { id: 't2' }];
    applySnapshot(state, snap({ joinedTeams, channels: [channel('c1', 't1', { primary: true, messages: [text('Hallo Team', 'cm1')] }), channel('c2', 't2', { membershipType: 'private' })], channelTeams: ['t1', 't2'] }));
    expect(state.channels.map((c) => [c.name, c.memberIds, c.graph?.extra])).toEqual([
      ['Kanal c1', ['u-b'], { teamId: 't1', primary: '1' }],
      ['Kanal c2', [state.me], { teamId: 't2', membership: 'private' }],
    ]);
    expect(state.chat.map((m) => m.text)).toEqual(['Hallo Team']);
    // Team t2 failed this time: its channel stays; t1 was read without c1.
    applySnapshot(state, snap({ joinedTeams, channels: [], channelTeams: ['t1'] }));
    expect(state.channels.map((c) => c.graph?.id)).toEqual(['c2']);
  });
});

describe('notes', () => {
  const run = (state: ReturnType<typeof emptyState>): Run => ({ state, pending: new Set(), changes: {}, renamed: new Map(), at: '2025-06-01T00:00:00Z', steps: 0 });
  const read = (owner: string, pages: Record<string, unknown>[]) => ({
    owner,
    notebooks: [{ id: `nb-${owner}`, displayName: 'Notizen', links: { oneNoteWebUrl: { href: 'https://web' } }, allSections: [{ id: `s-${owner}`, displayName: 'Allgemein', pages: pages as never }] }],
  });

  it('takes notebooks, sections and pages; a page changes only when its content was read; what an owner that was read lost goes', () => {
    const state = emptyState();
    state.me = 'u-a';
    const r = run(state);
    mapNotes(r, [read('me', [{ id: 'p1', title: '', order: 3, content: '<html><body><h1>Titel</h1><p>Text</p></body></html>', lastModifiedDateTime: '2025-06-01T07:00:00Z' }]), read('g1', [{ id: 'p2', title: 'Team' }])]);
    expect(state.notebooks.map((n) => [n.scope, n.ownerId, n.graph?.webUrl])).toEqual([['personal', 'u-a', 'https://web'], ['company', undefined, 'https://web']]);
    const page = state.pages.find((p) => p.graph?.id === 'p1')!;
    expect(page).toMatchObject({ title: msg('common.untitledPage'), order: 3, updatedAt: '2025-06-01T07:00:00Z' });
    expect(page.blocks.map((b) => b.text)).toEqual(['Titel', 'Text']);
    // No content this time: the blocks stay; owner g1 not read: its notebook stays.
    mapNotes(r, [read('me', [{ id: 'p1', title: 'Neu', order: 3, lastModifiedDateTime: '2025-06-02T07:00:00Z' }])]);
    expect(page).toMatchObject({ title: 'Neu', updatedAt: '2025-06-01T07:00:00Z' });
    expect(page.blocks).toHaveLength(2);
    mapNotes(r, [read('g1', [])]);
    expect(state.pages.map((p) => p.graph?.id)).toEqual(['p1']);
    expect(state.notebooks).toHaveLength(2);
  });
});
