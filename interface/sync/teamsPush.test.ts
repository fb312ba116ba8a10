import { beforeEach, describe, expect, it } from 'vitest';
import { emptyState, type AppState, type Channel, type ChatMessage } from '../state/core/records';
import { person } from '../state/domain/shared/testTree';
import { setLanguage } from '../shell/lang';
import { registerSyncMessages } from './messages';
import { runPush } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import { attachmentMode, channelName, etagGuid, messageHtml, plainText, registerTeamsHandlers } from './teamsPush';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();
setLanguage('en');

let g: FakeGraph;
withSyncFake('anna@contoso.example', (x) => (g = x), registerTeamsHandlers);

const ANNA = 'a1b2c3d4-0000-4000-8000-00000000a001';
const BEN = 'a1b2c3d4-0000-4000-8000-00000000b002';
const CAPS = { account: 'work', teams: true, chats: true };
const MiB = 1024 * 1024;

function tree(): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.people = [person('u1', 'Anna Berg', 'anna@contoso.example', { graph: { id: ANNA } }), person('u2', 'Ben Krause', 'ben@contoso.example', { graph: { id: BEN } }),
    person('c-9', 'Gast Ohne', '')];
  s.graph = { docs: { team: { id: 'team-1' } }, account: { userId: ANNA, tenantId: 't-contoso' } } as unknown as AppState['graph'];
  return s;
}

let seq = 0;
const op = (kind: string, ref: string, more: Partial<SyncOp> = {}): SyncOp => ({
  id: `m${++seq}`, key: `${kind}:${ref}`, kind, ref, createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0, ...more,
});

const blobs = new Map<string, string>();
async function push(state: AppState, entry: SyncOp, unknown = false): Promise<PushResult> {
  const result = await runPush(entry, { state, http: g.http, unknown, caps: CAPS, blob: async (key) => blobs.get(key) });
  result.apply?.(state);
  return result;
}

const held = async () => ((await (await fetch(`${g.fake.base}/_stats`)).json()) as { held: number }).held;
/** Starts a push whose request the fake holds, lets the request through and drops the answer, as a program killed mid-push. */
async function killedWhileHeld(state: AppState, entry: SyncOp, method: string, path: string): Promise<void> {
  await g.fake.control({ faults: [{ method, path, hold: 'kill' }] });
  const lost = runPush(entry, { state: structuredClone(state), http: g.http, unknown: false, caps: CAPS, blob: async (key) => blobs.get(key) });
  for (let i = 0; i < 400 && (await held()) === 0; i++) await new Promise((r) => setTimeout(r, 5));
  expect(await held()).toBe(1);
  await g.fake.control({ release: 'kill' });
  await lost;
}

function chat(s: AppState, members = ['u1', 'u2'], id = 'ch1', name = ''): Channel {
  const c: Channel = { id, kind: 'chat', name, memberIds: members };
  s.channels.push(c);
  return c;
}

const message = (s: AppState, extra: Partial<ChatMessage> = {}): ChatMessage => {
  const m: ChatMessage = { id: 'msg1', channelId: 'ch1', authorId: 'u1', text: 'Hallo Ben', at: new Date().toISOString(), reactions: [], ...extra };
  s.chat.push(m);
  return m;
};

beforeEach(() => {
  g.sent.length = 0;
});

describe('chats', () => {
  it('a chat with one Microsoft account among its people is refused', async () => {
    const s = tree();
    chat(s, ['u1', 'c-9']);
    expect(await push(s, op('chat.create', 'ch1'))).toMatchObject({ status: 'failed', text: 'A chat needs at least two people with a Microsoft account' });
    expect(g.sent).toEqual([]);
  });

  it('a group chat binds its members as users and carries its topic', async () => {
    const s = tree();
    s.people.push(person('u3', 'Max Muster', 'max@outlook.example', { graph: { id: '00000000-0000-0000-0000-00000000c003' } }));
    chat(s, ['u2', 'u3', 'u2'], 'ch1', 'Baustelle');
    expect((await push(s, op('chat.create', 'ch1'))).status).toBe('done');
    const body = g.sent[0].body as { chatType: string; topic: string; members: Record<string, unknown>[] };
    expect(body.chatType).toBe('group');
    expect(body.topic).toBe('Baustelle');
    expect(body.members.map((m) => m['user@odata.bind'])).toEqual([ANNA, BEN, '00000000-0000-0000-0000-00000000c003'].map((id) => `${g.http.baseUrl}/users('${id}')`));
    expect(body.members[0]).toMatchObject({ '@odata.type': '#microsoft.graph.aadUserConversationMember', roles: ['owner'] });
    expect(s.channels[0].graph?.id).toMatch(/^19:/);
  });

  it('killed while POST /chats was held: after the restart the chat is found and not made twice', async () => {
    const s = tree();
    s.people.push(person('u3', 'Max Muster', 'max@outlook.example', { graph: { id: '00000000-0000-0000-0000-00000000c003' } }));
    chat(s, ['u2', 'u3'], 'ch1', 'Baustelle');
    const entry = op('chat.create', 'ch1');
    await killedWhileHeld(s, entry, 'POST', '/v1.0/chats');
    g.sent.length = 0;
    expect((await push(s, entry, true)).status).toBe('done');
    expect(g.sent.filter((r) => r.method === 'POST')).toEqual([]);
    const chats = ((await g.http.request({ method: 'GET', path: '/me/chats?$top=50' })).body as { value: { id: string; topic: string }[] }).value;
    expect(chats.filter((c) => c.topic === 'Baustelle')).toHaveLength(1);
    expect(s.channels[0].graph?.id).toBe(chats.find((c) => c.topic === 'Baustelle')!.id);
  });

  it('rename, read marks, pin and unpin', async () => {
    const s = tree();
    chat(s);
    await push(s, op('chat.create', 'ch1'));
    const chatId = s.channels[0].graph!.id;
    message(s);
    await push(s, op('message.post', 'msg1'));
    const msgId = s.chat[0].graph!.id;
    g.sent.length = 0;
    s.channels[0].name = 'Neu';
    expect((await push(s, op('chat.rename', 'ch1'))).status).toBe('done');
    expect((await push(s, op('chat.read', 'ch1', { data: { all: true } }))).status).toBe('done');
    expect((await push(s, op('chat.read', 'ch1', { data: { all: false, at: '2026-01-01T00:00:00Z' } }))).status).toBe('done');
    expect((await push(s, op('message.pin', 'msg1', { fields: { pinned: { by: 'u1', at: 'x' } } }))).status).toBe('done');
    expect((await push(s, op('message.pin', 'msg1', { fields: { pinned: null } }))).status).toBe('done');
    const lines = g.sent.map((r) => `${r.method} ${r.path}`);
    expect(lines).toEqual([
      `PATCH /chats/${encodeURIComponent(chatId)}`,
      `POST /chats/${encodeURIComponent(chatId)}/markChatReadForUser`,
      `POST /chats/${encodeURIComponent(chatId)}/markChatUnreadForUser`,
      `POST /chats/${encodeURIComponent(chatId)}/pinnedMessages`,
      `GET /chats/${encodeURIComponent(chatId)}/pinnedMessages?$expand=message`,
      `DELETE /chats/${encodeURIComponent(chatId)}/pinnedMessages/pin-${encodeURIComponent(msgId)}`,
    ]);
    expect(g.sent[0].body).toEqual({ topic: 'Neu' });
    expect(g.sent[1].body).toEqual({ user: { id: ANNA, tenantId: 't-contoso' } });
    expect(g.sent[2].body).toEqual({ user: { id: ANNA, tenantId: 't-contoso' }, lastMessageReadDateTime: '2026-01-01T00:00:00Z' });
    expect(g.sent[3].body).toEqual({ 'message@odata.bind': `${g.http.baseUrl}/chats/${chatId}/messages/${msgId}` });
  });
});

describe('messages', () => {
  let drive = '';
  let plan: { id: string; eTag: string; webUrl: string };
  beforeEach(async () => {
    const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
    const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
    drive = drives.value.find((d) => d.name === 'Dokumente')!.id;
    plan = (await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/Neubau Nord/Plan.pdf` })).body as typeof plan;
    g.sent.length = 0;
  });

  async function chatWithFiles(dropped = false): Promise<{ s: AppState; result: PushResult }> {
    const s = tree();
    chat(s);
    await push(s, op('chat.create', 'ch1'));
    blobs.set('png', Buffer.alloc(2 * MiB, 7).toString('base64'));
    message(s, { attachments: [
      { id: 'a1', name: 'foto.png', mime: 'image/png', size: 2 * MiB, content: { type: 'blob', key: 'png' } },
      { id: 'a2', name: 'Plan.pdf', mime: 'application/pdf', size: 12, source: { driveId: drive, itemId: plan.id } },
    ] });
    if (dropped) await g.fake.control({ teamsDropAttachments: true });
    g.sent.length = 0;
    return { s, result: await push(s, op('message.post', 'msg1')) };
  }

  it('a 2 MiB PNG and a storage file: hosted content "1", a reference by the eTag GUID and an invite for the members', async () => {
    const { s, result } = await chatWithFiles();
    expect(result.status).toBe('done');
    const invite = g.sent.find((r) => r.path.endsWith('/invite'))!;
    expect(invite.path).toBe(`/drives/${drive}/items/${plan.id}/invite`);
    expect(invite.body).toEqual({ recipients: [{ email: 'ben@contoso.example' }], roles: ['read'], requireSignIn: true, sendInvitation: false });
    const posted = g.sent.find((r) => r.method === 'POST' && r.path.endsWith('/messages'))!.body as {
      body: { contentType: string; content: string }; attachments: unknown[]; hostedContents: Record<string, string>[];
    };
    const guid = etagGuid(plan.eTag)!;
    expect(posted.body.contentType).toBe('html');
    expect(posted.body.content).toBe(`<p>Hallo Ben</p><img src="../hostedContents/1/$value" alt="foto.png"><attachment id="${guid}"></attachment>`);
    expect(posted.attachments).toEqual([{ id: guid, contentType: 'reference', contentUrl: plan.webUrl, name: 'Plan.pdf' }]);
    expect(posted.hostedContents).toEqual([{ '@microsoft.graph.temporaryId': '1', contentBytes: blobs.get('png'), contentType: 'image/png' }]);
    const m = s.chat[0];
    expect(m.sendError).toBeUndefined();
    const [img, file] = m.attachments as { graph?: { id: string; extra?: Record<string, unknown> }; inline?: boolean }[];
    expect(img).toMatchObject({ inline: true, graph: { extra: { hosted: expect.stringContaining('/hostedContents/') } } });
    expect(file.graph).toMatchObject({ id: guid, extra: { share: '1', driveId: drive, itemId: plan.id } });
  });

  it('Teams dropping the file: the message keeps its Graph id and shows "Attachment didn\'t reach Teams"', async () => {
    const { s, result } = await chatWithFiles(true);
    expect(result.status).toBe('done');
    expect(s.chat[0].graph?.id).toBeTruthy();
    expect(s.chat[0].sendError).toMatchObject({ text: 'sync.chatAttachmentsMissing' });
    expect(s.chat[0].sendError && (await import('./outside')).t((s.chat[0].sendError as { text: string }).text)).toBe("Attachment didn't reach Teams");
  });

  it('a 3.5 MiB PNG is uploaded into the chat files folder and sent as a file reference', async () => {
    const s = tree();
    chat(s);
    await push(s, op('chat.create', 'ch1'));
    blobs.set('big', Buffer.alloc(3.5 * MiB, 1).toString('base64'));
    message(s, { attachments: [{ id: 'a1', name: 'foto.png', mime: 'image/png', size: 3.5 * MiB, content: { type: 'blob', key: 'big' } }] });
    g.sent.length = 0;
    expect((await push(s, op('message.post', 'msg1'))).status).toBe('done');
    expect(g.sent.some((r) => r.method === 'POST' && r.path === '/me/drive/root/children' && (r.body as { name: string }).name === 'Microsoft Teams Chat Files')).toBe(true);
    const put = g.sent.find((r) => r.method === 'PUT')!;
    expect(put.path).toMatch(/:\/foto\.png:\/content\?@microsoft\.graph\.conflictBehavior=fail$/);
    const posted = g.sent.find((r) => r.method === 'POST' && r.path.endsWith('/messages'))!.body as { attachments: { name: string }[]; hostedContents?: unknown };
    expect(posted.attachments.map((a) => a.name)).toEqual(['foto.png']);
    expect(posted.hostedContents).toBeUndefined();
  });

  it('a 5 MiB file goes into the chat files folder through an upload session, in chunks without the bearer', async () => {
    const s = tree();
    chat(s);
    await push(s, op('chat.create', 'ch1'));
    blobs.set('huge', Buffer.alloc(5 * MiB, 2).toString('base64'));
    message(s, { attachments: [{ id: 'a1', name: 'plan.pdf', mime: 'application/pdf', size: 5 * MiB, content: { type: 'blob', key: 'huge' } }] });
    g.sent.length = 0;
    expect((await push(s, op('message.post', 'msg1'))).status).toBe('done');
    expect(g.sent.filter((r) => r.method === 'POST' && r.path.endsWith(':/plan.pdf:/createUploadSession'))).toHaveLength(1);
    expect(g.sent.some((r) => r.method === 'PUT' && r.path.includes(':/content'))).toBe(false);
    const stored = await g.http.request({ method: 'GET', path: '/me/drive/root:/Microsoft Teams Chat Files/plan.pdf' });
    expect((stored.body as { size: number }).size).toBe(5 * MiB);
    const posted = g.sent.find((r) => r.method === 'POST' && r.path.endsWith('/messages'))!.body as { attachments: { name: string }[] };
    expect(posted.attachments.map((a) => a.name)).toEqual(['plan.pdf']);
  });

  it.each([
    ['a different file', 1, ['foto.png', 'foto (2).png'], 'foto (2).png'],
    ['the same file', 3.5, ['foto.png'], 'foto.png'],
  ])('a name taken in the chat folder by %s', async (_name, existingMiB, puts, sent) => {
    const s = tree();
    chat(s);
    await push(s, op('chat.create', 'ch1'));
    blobs.set('big', Buffer.alloc(3.5 * MiB, 1).toString('base64'));
    await g.http.request({ method: 'PUT', path: '/me/drive/root:/Microsoft Teams Chat Files/foto.png:/content', bodyBase64: Buffer.alloc(existingMiB * MiB, 1).toString('base64'), contentType: 'image/png' });
    message(s, { attachments: [{ id: 'a1', name: 'foto.png', mime: 'image/png', size: 3.5 * MiB, content: { type: 'blob', key: 'big' } }] });
    g.sent.length = 0;
    expect((await push(s, op('message.post', 'msg1'))).status).toBe('done');
    expect(g.sent.filter((r) => r.method === 'PUT').map((r) => decodeURIComponent(r.path.split(':/')[1]))).toEqual(puts);
    expect(g.sent.some((r) => r.method === 'POST' && r.path === '/me/drive/root/children')).toBe(false);
    const posted = g.sent.find((r) => r.method === 'POST' && r.path.endsWith('/messages'))!.body as { attachments: { name: string }[] };
    expect(posted.attachments.map((a) => a.name)).toEqual([sent]);
  });

  it('a channel upload goes into the channel\'s files folder and needs no sharing there', async () => {
    const s = tree();
    const folder = (await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/Neubau Nord` })).body as { id: string };
    await g.fake.control({ channelFilesFolder: { driveId: drive, id: folder.id } });
    const channels = ((await g.http.request({ method: 'GET', path: '/teams/team-1/channels' })).body as { value: { id: string; displayName: string }[] }).value;
    s.channels.push({ id: 'ch1', kind: 'channel', name: 'General', memberIds: ['u1', 'u2'], graph: { id: channels[0].id, extra: { teamId: 'team-1' } } });
    message(s, { attachments: [{ id: 'a1', name: 'Bericht.pdf', mime: 'application/pdf', size: 5, content: { type: 'text', text: 'hallo' } }] });
    g.sent.length = 0;
    expect((await push(s, op('message.post', 'msg1'))).status).toBe('done');
    expect(g.sent.find((r) => r.method === 'PUT')!.path).toBe(`/drives/${drive}/items/${folder.id}:/Bericht.pdf:/content?@microsoft.graph.conflictBehavior=fail`);
    expect(g.sent.some((r) => r.path.endsWith('/invite'))).toBe(false);
    expect(s.chat[0].sendError).toBeUndefined();
  });

  it('a refused invite fails an uploaded file with its text; the message is not posted', async () => {
    const s = tree();
    chat(s);
    await push(s, op('chat.create', 'ch1'));
    await g.fake.control({ inviteStatus: 403 });
    message(s, { attachments: [{ id: 'a1', name: 'Bericht.pdf', mime: 'application/pdf', size: 5, content: { type: 'text', text: 'hallo' } }] });
    g.sent.length = 0;
    expect(await push(s, op('message.post', 'msg1'))).toMatchObject({ status: 'failed', text: 'Couldn\'t share “Bericht.pdf” with the chat members' });
    expect(s.chat[0].sendError).toMatchObject({ text: 'Couldn\'t share “Bericht.pdf” with the chat members' });
    expect(g.sent.some((r) => r.method === 'POST' && r.path.endsWith('/messages'))).toBe(false);
  });

  it('a channel message killed while its POST was held is found after the restart, not sent twice', async () => {
    const s = tree();
    const channels = ((await g.http.request({ method: 'GET', path: '/teams/team-1/channels' })).body as { value: { id: string; displayName: string }[] }).value;
    const general = channels.find((c) => c.displayName === 'General')!;
    s.channels.push({ id: 'ch1', kind: 'channel', name: 'General', memberIds: [], graph: { id: general.id, extra: { teamId: 'team-1' } } });
    message(s, { text: 'Abnahme am Montag\n\nBitte pünktlich' });
    const entry = op('message.post', 'msg1');
    await killedWhileHeld(s, entry, 'POST', `/v1.0/teams/team-1/channels/${encodeURIComponent(general.id)}/messages`);
    g.sent.length = 0;
    expect((await push(s, entry, true)).status).toBe('done');
    expect(g.sent.filter((r) => r.method === 'POST')).toEqual([]);
    const list = ((await g.http.request({ method: 'GET', path: `/teams/team-1/channels/${encodeURIComponent(general.id)}/messages?$top=50` })).body as { value: { id: string }[] }).value;
    expect(list).toHaveLength(1);
    expect(s.chat[0].graph?.id).toBe(list[0].id);
  });

  it('edit, reactions and delete of a chat message', async () => {
    const s = tree();
    chat(s);
    await push(s, op('chat.create', 'ch1'));
    message(s);
    await push(s, op('message.post', 'msg1'));
    const chatId = encodeURIComponent(s.channels[0].graph!.id);
    const id = encodeURIComponent(s.chat[0].graph!.id);
    g.sent.length = 0;
    s.chat[0].text = 'Hallo Ben!';
    await push(s, op('message.edit', 'msg1'));
    await push(s, op('message.react', 'msg1', { fields: { reactions: ['like', 'heart'] }, base: { reactions: ['laugh', 'like'] } }));
    await push(s, op('message.delete', 'msg1'));
    expect(g.sent.map((r) => `${r.method} ${r.path} ${JSON.stringify(r.body ?? null)}`)).toEqual([
      `PATCH /chats/${chatId}/messages/${id} {"body":{"contentType":"html","content":"<p>Hallo Ben!</p>"}}`,
      `POST /chats/${chatId}/messages/${id}/setReaction {"reactionType":"heart"}`,
      `POST /chats/${chatId}/messages/${id}/unsetReaction {"reactionType":"laugh"}`,
      `POST /users/${ANNA}/chats/${chatId}/messages/${id}/softDelete null`,
    ]);
  });
});

describe('channels', () => {
  it('a project channel is made in the company team; a name taken already is adopted', async () => {
    const s = tree();
    s.projects.push({ id: 'p1', number: '', name: 'Halle', icon: 'x', createdAt: '', ownerId: 'u1', memberIds: [], archived: false, variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '', links: {} as never });
    s.channels.push({ id: 'c1', kind: 'channel', name: 'Halle: Süd/Nord?', memberIds: [], projectId: 'p1' }, { id: 'c2', kind: 'channel', name: 'Neubau Nord', memberIds: [] });
    expect(await push(s, op('channel.create', 'c1'))).toMatchObject({ status: 'done', log: 'Channel Halle Süd Nord created' });
    expect(g.sent[0].body).toEqual({ displayName: 'Halle Süd Nord', description: 'Project Halle', membershipType: 'standard' });
    expect(s.projects[0].graph?.extra?.channelId).toBe(s.channels[0].graph!.id);
    g.sent.length = 0;
    expect((await push(s, op('channel.create', 'c2'))).status).toBe('done');
    expect(g.sent.map((r) => `${r.method} ${r.path.split('?')[0]}`)).toEqual(['POST /teams/team-1/channels', 'GET /teams/team-1/channels']);
    expect(s.channels[1].graph).toMatchObject({ id: expect.stringMatching(/^19:/), extra: { teamId: 'team-1' } });
  });

  it('without a known team a channel waits', async () => {
    const s = tree();
    s.graph = {} as AppState['graph'];
    s.channels.push({ id: 'c1', kind: 'channel', name: 'X', memberIds: [] });
    expect(await push(s, op('channel.create', 'c1'))).toMatchObject({ status: 'defer', reason: 'Shared team not known yet' });
  });
});

describe('message forms', () => {
  it.each([
    ['Halle: Süd/Nord?', 'Halle Süd Nord'],
    ['_.Versteckt.', 'Versteckt'],
    ['"Quote" \'s', 'Quote s'],
    ['x'.repeat(60), 'x'.repeat(50)],
  ])('the channel name of %s is %s', (name, want) => {
    expect(channelName(name)).toBe(want);
  });

  it('a reply quotes its author and the first 200 characters, escaped', () => {
    const s = tree();
    s.chat = [{ id: 'q', channelId: 'ch1', authorId: 'u2', text: `<b>${'x'.repeat(300)}`, at: '', reactions: [] }];
    const html = messageHtml(s, { id: 'm', channelId: 'ch1', authorId: 'u1', text: 'a\nb\n\nc & d', at: '', reactions: [], replyTo: 'q' } as ChatMessage & { replyTo: string }, [], []);
    expect(html).toBe(`<blockquote>Ben Krause: &lt;b&gt;${'x'.repeat(197)}</blockquote><p>a<br>b</p><p>c &amp; d</p>`);
    expect(plainText(html)).toBe(`Ben Krause: <b>${'x'.repeat(197)} a b c & d`);
  });

  it.each([
    ['a hosted image of Teams', { graph: { id: 'h', extra: { hosted: '/chats/x/hostedContents/1/$value' } } }, 'image'],
    ['a storage item', { source: { driveId: 'd', itemId: 'i' } }, 'link'],
    ['a PNG of 3 MiB', { mime: 'image/png', size: 3 * MiB }, 'image'],
    ['a PNG above 3 MiB', { mime: 'image/png', size: 3 * MiB + 1 }, 'upload'],
    ['an empty GIF', { mime: 'image/gif', size: 0 }, 'upload'],
    ['a PDF', { mime: 'application/pdf', size: 10 }, 'upload'],
  ])('%s', (_name, extra, mode) => {
    expect(attachmentMode({ id: 'a', name: 'n', mime: '', size: 1, ...extra } as never)).toBe(mode);
  });
});
