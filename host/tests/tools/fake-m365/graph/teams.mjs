// Teams of the seed with their channels (a "General" primary channel each, plus seed
// teams[].channels [{displayName, membershipType, messages: n}]) and channel messages; chats of
// the users with members, messages and pinned messages, added through {addChats: {members:
// [email], count, topic, chatType, messages, pinned}}. Message lists answer at most 50 a page,
// chat lists at most 50, as Graph does.
import { answer, graphError } from '../http.mjs';
import { newId, pageOf } from './odata.mjs';

export function createTeams(tenant) {
  let teams = new Map(); // id -> {channels: [{id, displayName, membershipType, primary, messages}]}
  let chats = []; // {id, topic, chatType, members, messages, pinned, lastUpdated}

  const message = (text, from, at) => ({ id: newId('M'), createdDateTime: at, lastModifiedDateTime: at, body: { contentType: 'text', content: text },
    from: { user: { id: tenant.users[from]?.oid, displayName: tenant.users[from]?.name ?? from } }, replies: [] });

  function load(seed) {
    teams = new Map();
    for (const t of seed.teams ?? []) {
      const general = { id: `19:${newId('G')}@thread.tacv2`, displayName: 'General', membershipType: 'standard', primary: true, messages: [] };
      const more = (t.channels ?? []).map((c) => ({ id: `19:${newId('H')}@thread.tacv2`, displayName: c.displayName, membershipType: c.membershipType ?? 'standard',
        messages: Array.from({ length: c.messages ?? 0 }, (_, i) => message(`Nachricht ${i + 1}`, t.members?.[0], new Date(Date.UTC(2025, 0, 1, 0, i)).toISOString())) }));
      teams.set(t.id, { members: t.members ?? [], channels: [general, ...more] });
    }
    chats = [];
    // Seed chats: the same records as {addChats}.
    for (const c of seed.chats ?? []) control({ addChats: c });
  }

  const limit = (req, max) => (Number(req.query.get('$top')) > max ? graphError(400, 'BadRequest', `$top may be at most ${max}.`) : null);
  const channelView = (c) => ({ id: c.id, displayName: c.displayName, description: null, membershipType: c.membershipType, webUrl: `https://teams.example/l/channel/${encodeURIComponent(c.id)}` });
  const chatOf = (req, id) => chats.find((c) => c.id === id && c.members.includes(req.user));
  const noTeam = () => graphError(404, 'NotFound', 'No team found with Group Id');

  const routes = [
    { method: 'GET', pattern: /^\/teams\/([^/]+)\/channels$/, handle: (req, m) => (teams.has(m[1]) ? answer(200, { value: teams.get(m[1]).channels.map(channelView) }) : noTeam()) },
    { method: 'GET', pattern: /^\/teams\/([^/]+)\/primaryChannel$/, handle: (req, m) => (teams.has(m[1]) ? answer(200, channelView(teams.get(m[1]).channels[0])) : noTeam()) },
    {
      method: 'GET', pattern: /^\/teams\/([^/]+)\/channels\/([^/]+)\/messages$/,
      handle: (req, m) => {
        const c = teams.get(m[1])?.channels.find((x) => x.id === m[2]);
        return limit(req, 50) ?? (c ? answer(200, pageOf(req, c.messages, { defaultSize: 20 })) : graphError(404, 'NotFound', 'Channel not found.'));
      },
    },
    {
      method: 'GET', owner: true, pattern: /^\/chats$/,
      handle: (req) => limit(req, 50) ?? answer(200, pageOf(req, chats.filter((c) => c.members.includes(req.owner)).map((c) => ({
        id: c.id, topic: c.topic, chatType: c.chatType, lastUpdatedDateTime: c.lastUpdated,
        ...(/members/.test(req.query.get('$expand') ?? '') ? { members: c.members.map((e) => ({ userId: tenant.users[e]?.oid, displayName: tenant.users[e]?.name ?? e, email: e })) } : {}),
      })), { defaultSize: 20 })),
    },
    {
      method: 'GET', pattern: /^\/chats\/([^/]+)\/(messages|pinnedMessages)$/,
      handle: (req, m) => {
        const c = chatOf(req, m[1]);
        if (!c) return graphError(404, 'NotFound', 'Chat not found.');
        return limit(req, 50) ?? answer(200, pageOf(req, m[2] === 'messages' ? c.messages : c.pinned.map((x) => ({ id: newId('N'), message: x })), { defaultSize: 20 }));
      },
    },
    {
      // A one-to-one chat: both members named through "user@odata.bind"; the same pair answers its existing chat.
      method: 'POST', pattern: /^\/chats$/,
      handle: (req) => {
        const b = req.json ?? {};
        const members = (b.members ?? []).map((x) => {
          const m = /\/users\('([^']+)'\)$/.exec(String(x?.['user@odata.bind'] ?? ''));
          return m ? Object.keys(tenant.users).find((e) => tenant.users[e].oid === m[1]) : undefined;
        });
        if (b.chatType !== 'oneOnOne' || members.length !== 2 || members.some((x) => !x)) return graphError(400, 'BadRequest', 'A one-to-one chat needs two members bound by user@odata.bind.');
        const existing = chats.find((c) => c.chatType === 'oneOnOne' && c.members.length === 2 && members.every((e) => c.members.includes(e)));
        if (existing) return answer(201, { id: existing.id, chatType: 'oneOnOne' });
        const chat = { id: `19:${newId('Q')}@unq.gbl.spaces`, topic: null, chatType: 'oneOnOne', members, messages: [], pinned: [], lastUpdated: new Date().toISOString() };
        chats.push(chat);
        return answer(201, { id: chat.id, chatType: 'oneOnOne' });
      },
    },
    {
      method: 'POST', pattern: /^\/chats\/([^/]+)\/messages$/,
      handle: (req, m) => {
        const c = chatOf(req, m[1]);
        if (!c) return graphError(404, 'NotFound', 'Chat not found.');
        const at = new Date().toISOString();
        const msg = { ...message('', req.user, at), body: req.json?.body ?? { contentType: 'text', content: '' } };
        c.messages.push(msg);
        c.lastUpdated = at;
        return answer(201, msg);
      },
    },
  ];

  function control(change) {
    const add = change.addChats;
    if (!add) return;
    for (let i = 0; i < (add.count ?? 1); i++) {
      const at = new Date(Date.UTC(2025, 0, 1) + i * 60000).toISOString();
      const messages = Array.from({ length: add.messages ?? 0 }, (_, k) => message(`Chat ${i + 1}.${k + 1}`, add.members[0], at));
      chats.push({ id: `19:${newId('Q')}@unq.gbl.spaces`, topic: add.topic ? `${add.topic} ${i + 1}` : null, chatType: add.chatType ?? 'group', members: add.members, messages,
        pinned: messages.slice(0, add.pinned ?? 0), lastUpdated: at });
    }
  }

  return { load, routes, control };
}
